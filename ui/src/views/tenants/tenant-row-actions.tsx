// A tenant's row actions: manage it (or the badge saying it is managed), edit, and for all but
// the root, suspend or reactivate and a delete that asks first.
import type { Tenant } from '../../types';
import { Badge } from '../../shared/badge';
import { ConfirmButton } from '../../shared/confirm-button';
import { IconTrash } from '../../shared/icons';

export interface TenantRowActionsProps {
  tenant: Tenant;
  managing: boolean;
  /** The deletion waiting for its confirmation is this row's. */
  deleteArmed: boolean;
  onManage: () => void;
  onEdit: () => void;
  onSetActive: () => void;
  onDeleteArmed: (armed: boolean) => void;
  onDelete: () => Promise<boolean>;
}

export function TenantRowActions(props: TenantRowActionsProps) {
  const { tenant: t } = props;
  return (
    <div class="row-actions">
      {props.managing ? (
        <Badge kind="admin">managing</Badge>
      ) : (
        <button class="btn small" onClick={props.onManage}>
          Manage
        </button>
      )}
      <button class="btn ghost small" onClick={props.onEdit}>
        Edit
      </button>
      {!t.isRoot && (
        <>
          <button class="btn ghost small" onClick={props.onSetActive}>
            {t.active ? 'Suspend' : 'Reactivate'}
          </button>
          <ConfirmButton
            label={`Delete ${t.name}`}
            title="Delete"
            confirm={
              <>
                <IconTrash size={14} /> Confirm
              </>
            }
            armed={props.deleteArmed}
            onArmedChange={props.onDeleteArmed}
            onConfirm={props.onDelete}
          >
            <IconTrash size={14} />
          </ConfirmButton>
        </>
      )}
    </div>
  );
}
