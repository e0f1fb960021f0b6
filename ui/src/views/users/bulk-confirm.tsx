// The confirmation of a bulk action: the count and the first few accounts before anything is sent.
import { useState } from 'preact/hooks';
import type { Tenant, User } from '../../types';
import { Dialog, DialogActions } from '../../shared/dialog';
import { Field, Hint } from '../../shared/ui';
import { DestinationField, MOVE_HINT } from './move-dialog';
import { roleInfo } from './roles';
import { accounts, actionTitle, appliesTo, preview, type BulkAction, type BulkKind } from './bulk';

interface BulkConfirmProps {
  kind: BulkKind;
  users: User[];
  roles: readonly string[];
  destinations: Tenant[];
  onCancel: () => void;
  onConfirm: (action: BulkAction) => void;
}

const HINTS: Record<BulkKind, string> = {
  suspend:
    'Suspended accounts lose access at once and their sessions end; their vaults and folder memberships stay, so this can be undone.',
  reactivate: 'Reactivated accounts can sign in again straight away.',
  role: 'Each account gets the role chosen here. Administrators hold every permission of their organisation.',
  move: MOVE_HINT,
};

const LEFT_OUT: Record<BulkKind, string> = {
  suspend: 'already suspended',
  reactivate: 'already active',
  role: 'already in that role',
  move: '',
};

/** Names the count and the first few accounts before anything is sent. */
export function BulkConfirm({ kind, users, roles, destinations, onCancel, onConfirm }: BulkConfirmProps) {
  const [role, setRole] = useState(roles[roles.length - 1] ?? '');
  const [target, setTarget] = useState(destinations[0]?.id ?? '');
  const to = destinations.find((t) => t.id === target);
  const action: BulkAction =
    kind === 'role'
      ? { kind, role }
      : kind === 'move'
        ? { kind, tenantId: target, tenantName: to ? to.name : 'another tenant' }
        : { kind };
  const targets = users.filter((u) => appliesTo(action, u));
  const { shown, more } = preview(targets.map((u) => u.email));
  const skipped = users.length - targets.length;
  const title = actionTitle(action, targets.length);
  return (
    <Dialog title={title} onClose={onCancel}>
      <Hint>{HINTS[kind]}</Hint>
      {kind === 'role' && (
        <Field label="New role" id="bulk-role">
          <select id="bulk-role" class="input" value={role} onChange={(e) => setRole(e.currentTarget.value)}>
            {roles.map((r) => (
              <option key={r} value={r}>
                {roleInfo(r).label}
              </option>
            ))}
          </select>
        </Field>
      )}
      {kind === 'move' && (
        <DestinationField id="bulk-move-target" destinations={destinations} value={target} onChange={setTarget} />
      )}
      <ul class="bulk-emails" aria-label="Accounts">
        {shown.map((e) => (
          <li key={e}>{e}</li>
        ))}
        {more > 0 && <li class="muted">{`and ${more} more`}</li>}
      </ul>
      {skipped > 0 && (
        <p class="muted small-text">{`${accounts(skipped)} of the selection ${skipped === 1 ? 'is' : 'are'} ${LEFT_OUT[kind]} and left as ${skipped === 1 ? 'it is' : 'they are'}.`}</p>
      )}
      <DialogActions>
        <button class="btn ghost" onClick={onCancel}>
          Cancel
        </button>
        <button
          class={kind === 'suspend' ? 'btn danger' : 'btn primary'}
          disabled={targets.length === 0}
          onClick={() => onConfirm(action)}
        >
          {title}
        </button>
      </DialogActions>
    </Dialog>
  );
}
