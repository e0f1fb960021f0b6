// The Folder access tables' columns and their exports: the members now, and the members at a chosen time.
import { Badge } from '../../shared/badge';
import type { Column } from '../../shared/table';
import { folderRoleRank } from '../folders/folder-roles';
import type { FolderMemberAccess } from './access-index';
import type { ExportColumn } from './access-export';
import type { MemberAt } from './as-of';

export const MEMBER_COLUMNS: Column<FolderMemberAccess>[] = [
  { header: 'Member', cell: (r) => r.email, sortBy: (r) => r.email },
  { header: 'Role', width: 100, cell: (r) => r.role, sortBy: (r) => folderRoleRank(r.role) },
  {
    header: 'Key copy',
    width: 140,
    cell: (r) => <Badge kind={r.keyCopy === 'not opened here' ? 'warn' : 'ok'}>{r.keyCopy}</Badge>,
    sortBy: (r) => r.keyCopy,
  },
  { header: 'Status', width: 110, cell: (r) => (r.active ? 'active' : 'suspended'), sortBy: (r) => r.active },
  { header: 'Can add members', width: 140, cell: (r) => (r.canAdd ? 'yes' : 'no'), sortBy: (r) => r.canAdd },
  {
    header: 'Vault recoverable by',
    width: 240,
    cell: (r) => r.recoverableBy ?? '—',
    sortBy: (r) => r.recoverableBy,
  },
];

export const MEMBER_EXPORT: ExportColumn<FolderMemberAccess>[] = [
  { header: 'member', value: (r) => r.email },
  { header: 'userId', value: (r) => r.userId },
  { header: 'role', value: (r) => r.role },
  { header: 'keyCopy', value: (r) => r.keyCopy },
  { header: 'active', value: (r) => r.active },
  { header: 'canAddMembers', value: (r) => r.canAdd },
  { header: 'vaultRecoverableBy', value: (r) => r.recoverableBy },
];

export const AS_OF_COLUMNS: Column<MemberAt>[] = [
  { header: 'Member', cell: (r) => r.email, sortBy: (r) => r.email },
  { header: 'Role then', width: 140, cell: (r) => r.role ?? 'not in the log', sortBy: (r) => r.role },
];

export const AS_OF_EXPORT: ExportColumn<MemberAt>[] = [
  { header: 'member', value: (r) => r.email },
  { header: 'role', value: (r) => r.role },
];
