// A folder's member table: the member, their role as a drop-down, and revoking them.
import type { FolderMember } from '../../types';
import type { Column } from '../../shared/table';
import { FOLDER_ROLES, folderRoleRank, folderRoleTip } from './folder-roles';

export interface FolderMemberColumnsOptions {
  onRole: (m: FolderMember, role: string) => void;
  onRevoke: (m: FolderMember) => void;
}

export function folderMemberColumns(o: FolderMemberColumnsOptions): Column<FolderMember>[] {
  return [
    { header: 'Member', cellClass: 'wrap', cell: (m) => m.email, sortBy: (m) => m.email },
    {
      header: 'Role',
      width: 170,
      sortBy: (m) => folderRoleRank(m.role),
      cell: (m) => (
        <select
          class="input compact"
          aria-label={`Role of ${m.email}`}
          title={folderRoleTip(m.role)}
          value={m.role}
          onChange={(e) => o.onRole(m, e.currentTarget.value)}
        >
          {FOLDER_ROLES.map((r) => (
            <option key={r.role} value={r.role} title={r.tip}>
              {r.role}
            </option>
          ))}
        </select>
      ),
    },
    {
      label: 'Actions',
      width: 110,
      cellClass: 'right',
      cell: (m) => (
        <button class="btn danger small" onClick={() => o.onRevoke(m)}>
          Revoke
        </button>
      ),
    },
  ];
}
