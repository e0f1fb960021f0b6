import type { Folder, Tenant, User } from '../types';

export interface UsersViewProps {
  users: User[];
  folders: Folder[];
  tenants: Tenant[];
  activeTenant: string | null;
  email: string;
  userId: string;
  role: string;
  recoveryAdminId: string;
  refresh: () => void;
}

export function UsersView(_props: UsersViewProps) {
  return (
    <section class="pane">
      <h2>Users</h2>
    </section>
  );
}
