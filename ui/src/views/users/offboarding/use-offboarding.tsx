// Where offboarding starts: a row's button, the bulk bar, or the palette's request. Kept here so the
// Users view only places the pieces.
import { useState } from 'preact/hooks';
import type { User } from '../../../types';
import { useIntent } from '../../../shared/intents';
import { OffboardingDialog } from './offboarding-dialog';
import { offboardBlock, type Me } from './plan';

export interface OffboardingOptions {
  users: User[];
  me: Me;
  recoveryAdminId: string;
  refresh: () => void;
}

export function useOffboarding({ users, me, recoveryAdminId, refresh }: OffboardingOptions) {
  // null: closed; an empty list: asking who.
  const [people, setPeople] = useState<User[] | null>(null);
  useIntent('offboard', () => setPeople([]));

  const rowButton = (u: User) =>
    offboardBlock(u, me) === null && (
      <button
        class="btn ghost small"
        title="Hand this person's folders to a successor, then take their access away"
        aria-label={`Offboard ${u.email}`}
        onClick={() => setPeople([u])}
      >
        Offboard…
      </button>
    );

  const dialog = people && (
    <OffboardingDialog
      people={people}
      users={users}
      me={me}
      recoveryAdminId={recoveryAdminId}
      refresh={refresh}
      onClose={() => setPeople(null)}
    />
  );

  return { start: (chosen: User[]) => setPeople(chosen), rowButton, dialog };
}
