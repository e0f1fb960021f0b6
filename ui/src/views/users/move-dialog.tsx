// Moving an account into another organisation the administrator manages.
import { useState } from 'preact/hooks';
import { AdminApi } from '../../api';
import type { Tenant, User } from '../../types';
import { runChange } from '../../shared/change';
import { Dialog, DialogActions } from '../../shared/dialog';
import { FactList } from '../../shared/factlist';
import { Field, Hint } from '../../shared/ui';
import { userFacts } from './user-badges';

/** What a move does to an account, said wherever one is confirmed. */
export const MOVE_HINT =
  "Moving an account reassigns its tenant and removes it from this organisation's groups and shared folders. It also drops any administrative role — the destination admin can re-grant one.";

/** The organisation picker of a move, naming public and family organisations as such. */
export function DestinationField(props: {
  id: string;
  destinations: Tenant[];
  value: string;
  onChange: (id: string) => void;
}) {
  const { id, destinations, value, onChange } = props;
  return (
    <Field label="Destination tenant" id={id}>
      <select id={id} class="input" value={value} onChange={(e) => onChange(e.currentTarget.value)}>
        {destinations.map((t) => (
          <option key={t.id} value={t.id}>
            {t.name}
            {t.kind === 'public' ? ' (Public)' : t.kind === 'family' ? ' (family)' : ''}
          </option>
        ))}
      </select>
    </Field>
  );
}

export interface MoveDialogProps {
  user: User;
  /** The organisations it may go to; the first is chosen at the start. */
  destinations: Tenant[];
  refresh: () => void;
  onClose: () => void;
}

export function MoveDialog({ user, destinations, refresh, onClose }: MoveDialogProps) {
  const [target, setTarget] = useState(destinations[0]?.id ?? '');

  const move = async () => {
    const to = destinations.find((t) => t.id === target);
    const ok = await runChange(
      () => AdminApi.moveUser(user.id, target),
      `Moved ${user.email} to ${to ? to.name : 'another tenant'}`,
      refresh,
    );
    if (ok) onClose();
  };

  return (
    <Dialog title="Move account" subject={<FactList facts={userFacts(user)} />} onClose={onClose}>
      <Hint>{MOVE_HINT}</Hint>
      <DestinationField id="move-target" destinations={destinations} value={target} onChange={setTarget} />
      <DialogActions>
        <button class="btn ghost" onClick={onClose}>
          Cancel
        </button>
        <button class="btn primary" onClick={() => void move()}>
          Move account
        </button>
      </DialogActions>
    </Dialog>
  );
}
