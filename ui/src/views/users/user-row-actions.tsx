// A user's row actions: the one the row most likely needs stays in sight (a device waiting,
// a suspended account to reactivate, a suspension to confirm), the rest wait in the row's menu.
import type { User } from '../../types';
import { Badge } from '../../shared/badge';
import { ConfirmButton } from '../../shared/confirm-button';
import { RowMenu, type RowMenuItem } from '../../shared/row-menu';
import { permissionCount } from './roles';

export interface UserRowActionsProps {
  user: User;
  self: boolean;
  isRecoveryAdmin: boolean;
  /** Another tenant exists to move the account into. */
  canMove: boolean;
  /** Whether a recovery code for this account is being issued. */
  issuing: boolean;
  /** The suspension waiting for its confirmation is this row's. */
  suspendArmed: boolean;
  offboardItem: RowMenuItem | null;
  onPermissions: () => void;
  onDevices: () => void;
  onRecover: () => void;
  onMove: () => void;
  onSuspendArmed: (armed: boolean) => void;
  setActive: (active: boolean) => Promise<boolean>;
}

export function UserRowActions(props: UserRowActionsProps) {
  const { user: u, self, isRecoveryAdmin } = props;
  const count = permissionCount(u.permissions);
  const devices = isRecoveryAdmin && u.active;
  const waiting = devices && u.pendingDevices > 0;
  const devicesLabel = `Devices${u.pendingDevices > 0 ? ` (${u.pendingDevices} waiting)` : ''}`;

  const items: RowMenuItem[] = [];
  if (!u.isAdmin) items.push({ label: `Permissions${count > 0 ? ` (${count})` : ''}`, onSelect: props.onPermissions });
  if (devices && !waiting) items.push({ label: devicesLabel, onSelect: props.onDevices });
  if (isRecoveryAdmin && !self && u.active)
    items.push({
      label: props.issuing ? 'Unsealing…' : 'Recover',
      title: 'Issue a one-time code that lets this person set a new master password',
      disabled: props.issuing,
      onSelect: props.onRecover,
    });
  if (!self && props.canMove)
    items.push({ label: 'Move', title: 'Move this account into another tenant you manage', onSelect: props.onMove });
  if (props.offboardItem) items.push(props.offboardItem);
  if (!self && u.active && !props.suspendArmed)
    items.push({ label: 'Suspend', danger: true, onSelect: () => props.onSuspendArmed(true) });

  return (
    <div class="row-actions one-line">
      {waiting && (
        <button class="btn small" onClick={props.onDevices}>
          {devicesLabel}
        </button>
      )}
      {self ? (
        <Badge>you</Badge>
      ) : !u.active ? (
        <button class="btn small" onClick={() => void props.setActive(true)}>
          Reactivate
        </button>
      ) : (
        props.suspendArmed && (
          <ConfirmButton armed onArmedChange={props.onSuspendArmed} onConfirm={() => props.setActive(false)}>
            Suspend
          </ConfirmButton>
        )
      )}
      <RowMenu name={u.email} items={items} />
    </div>
  );
}
