import type { Folder, User } from '../types';

export interface FoldersViewProps {
  folders: Folder[];
  users: User[];
  keyed: string[];
  refresh: () => void;
}

export function FoldersView(_props: FoldersViewProps) {
  return (
    <section class="pane">
      <h2>Shared folders</h2>
    </section>
  );
}
