// Where offboarding starts: a row's menu, the bulk bar, or the palette's request. Kept here so the
// Users view only places the pieces.
import { useState } from 'preact/hooks';
import type { User } from '../../../types';
import { useIntent } from '../../../shared/intents';
import type { RowMenuItem } from '../../../shared/row-menu';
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

  // The row menu's entry, for the people who can be offboarded.
  const rowItem = (u: User): RowMenuItem | null =>
    offboardBlock(u, me) === null
      ? {
          label: 'Offboard…',
          ariaLabel: `Offboard ${u.email}`,
          title: "Hand this person's folders to a successor, then take their access away",
          onSelect: () => setPeople([u]),
        }
      : null;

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

  return { start: (chosen: User[]) => setPeople(chosen), rowItem, dialog };
}
