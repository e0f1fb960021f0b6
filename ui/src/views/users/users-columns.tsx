// The Users table's columns: e-mail, role (a drop-down where the signed-in role may change it), status,
// sharing key, folder count and the row actions.
import type { ComponentChildren } from 'preact';
import type { User } from '../../types';
import type { Column } from '../../shared/table';
import { CopyButton } from '../../shared/copy-button';
import { type KeyChange, KeyChangedBadge } from '../../shared/key-pins';
import { roleInfo, roleRank } from './roles';
import { KeyBadge, RoleBadge, StatusBadge } from './user-badges';

export interface UsersColumnsOptions {
  /** The roles the signed-in administrator may grant. */
  grantable: readonly string[];
  isSelf: (u: User) => boolean;
  setUserRole: (u: User, next: string) => void;
  keyChanges: Map<string, KeyChange>;
  onReviewKey: (u: User) => void;
  folderCounts: Map<string, number>;
  actions: (u: User) => ComponentChildren;
}

export function usersColumns(o: UsersColumnsOptions): Column<User>[] {
  const roleCell = (u: User) => {
    if (o.isSelf(u) || !o.grantable.includes(u.role)) return <RoleBadge role={u.role} />;
    return (
      <select
        class="input compact"
        aria-label={`Role of ${u.email}`}
        title={roleInfo(u.role).tip}
        value={u.role}
        onChange={(e) => o.setUserRole(u, e.currentTarget.value)}
      >
        {o.grantable.map((r) => (
          <option key={r} value={r}>
            {roleInfo(r).label}
          </option>
        ))}
      </select>
    );
  };

  return [
    {
      header: 'Email',
      cellClass: 'wrap',
      sortBy: (u) => u.email,
      cell: (u) => (
        <>
          <span>{u.email}</span>
          <CopyButton value={u.email} label="Copy e-mail" />
          <CopyButton value={u.id} label="Copy user id" caption="id" />
        </>
      ),
    },
    { header: 'Role', width: 190, cell: roleCell, sortBy: (u) => roleRank(u.role) },
    {
      header: 'Status',
      width: 130,
      cell: (u) => <StatusBadge active={u.active} />,
      sortBy: (u) => (u.active ? 'active' : 'suspended'),
    },
    {
      header: 'Sharing key',
      width: 190,
      cell: (u) => {
        const change = o.keyChanges.get(u.id);
        if (!change) return <KeyBadge hasKeys={u.hasKeys} publicKey={u.publicKey} />;
        return (
          <button class="btn-link" onClick={() => o.onReviewKey(u)} aria-label={`Review the new key of ${u.email}`}>
            <KeyChangedBadge change={change} />
          </button>
        );
      },
      sortBy: (u) => u.hasKeys,
    },
    {
      header: 'Folders',
      width: 100,
      cellClass: 'num',
      cell: (u) => o.folderCounts.get(u.id) ?? 0,
      sortBy: (u) => o.folderCounts.get(u.id) ?? 0,
    },
    { label: 'Actions', width: 240, cell: o.actions },
  ];
}
