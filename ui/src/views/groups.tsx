import type { Group, User } from '../types';

export interface GroupsViewProps {
  groups: Group[];
  users: User[];
  refresh: () => void;
}

export function GroupsView(_props: GroupsViewProps) {
  return (
    <section class="pane">
      <h2>Groups</h2>
    </section>
  );
}
