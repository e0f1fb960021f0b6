// Who can open what: the shared lists turned around once per load (folders by member, groups by
// member, escrows by holder), so the answer for one person or one folder is a few lookups even
// with a hundred thousand accounts.
import type { Folder, Group, Permissions, User } from '../../types';
import { usersById } from '../../shared/user-index';

export interface Membership {
  folder: Folder;
  role: string;
}

export interface AccessIndex {
  users: ReadonlyMap<string, User>;
  folders: ReadonlyMap<string, Folder>;
  memberships: ReadonlyMap<string, Membership[]>;
  groups: ReadonlyMap<string, Group[]>;
  /** Accounts by the id of the administrator their vault key is escrowed to. */
  escrows: ReadonlyMap<string, User[]>;
  /** Whether the server's user list says where escrows are sealed at all. */
  escrowsListed: boolean;
  keyed: ReadonlySet<string>;
}

export interface AccessLists {
  users: readonly User[];
  folders: readonly Folder[];
  groups: readonly Group[];
  keyedFolders: readonly string[];
}

function push<K, V>(map: Map<K, V[]>, key: K, value: V): void {
  const list = map.get(key);
  if (list) list.push(value);
  else map.set(key, [value]);
}

const built = new WeakMap<readonly Folder[], { lists: AccessLists; index: AccessIndex }>();

/** The index of these lists; built once and kept while the same lists are shown. */
export function accessIndex(lists: AccessLists): AccessIndex {
  const known = built.get(lists.folders);
  if (
    known &&
    known.lists.users === lists.users &&
    known.lists.groups === lists.groups &&
    known.lists.keyedFolders === lists.keyedFolders
  ) {
    return known.index;
  }
  const folders = new Map<string, Folder>();
  const memberships = new Map<string, Membership[]>();
  for (const f of lists.folders) {
    folders.set(f.id, f);
    for (const m of f.members) push(memberships, m.userId, { folder: f, role: m.role });
  }
  const groups = new Map<string, Group[]>();
  for (const g of lists.groups) for (const id of g.memberIds) push(groups, id, g);
  const escrows = new Map<string, User[]>();
  let escrowsListed = false;
  for (const u of lists.users) {
    if (u.escrowedTo !== undefined) escrowsListed = true;
    if (u.escrowedTo) push(escrows, u.escrowedTo, u);
  }
  const index: AccessIndex = {
    users: usersById(lists.users),
    folders,
    memberships,
    groups,
    escrows,
    escrowsListed,
    keyed: new Set(lists.keyedFolders),
  };
  built.set(lists.folders, { lists, index });
  return index;
}

/** May change folder memberships on the server: an administrator, or someone granted it. */
export function mayChangeFolders(u: User | undefined): boolean {
  return !!u && u.active && (u.isAdmin || hasPermission(u.permissions, 'folders', 'update'));
}

function hasPermission(p: Permissions | null | undefined, resource: 'folders', op: 'update'): boolean {
  return p?.[resource]?.[op] === true;
}

/**
 * Whether a member's copy of the folder key is known to be sealed to them. The server keeps a
 * sealed copy with every membership; for the signed-in administrator the console also knows
 * whether that copy opened at sign-in.
 */
export type KeyCopy = 'sealed' | 'held here' | 'not opened here';

export function keyCopyOf(index: AccessIndex, folderId: string, userId: string, selfId: string): KeyCopy {
  if (userId !== selfId) return 'sealed';
  return index.keyed.has(folderId) ? 'held here' : 'not opened here';
}

/** Delegated permissions as "folders: create, update" lines, granted operations only. */
export function permissionLines(p: Permissions | null | undefined): string[] {
  const lines: string[] = [];
  if (!p) return lines;
  for (const resource of ['folders', 'users', 'groups'] as const) {
    const ops = p[resource];
    if (!ops) continue;
    const granted = (['create', 'read', 'update', 'delete'] as const).filter((op) => ops[op] === true);
    if (granted.length > 0) lines.push(`${resource}: ${granted.join(', ')}`);
  }
  return lines;
}

/** One shared folder a person can open. */
export interface PersonFolder {
  folderId: string;
  folder: string;
  role: string;
  keyCopy: KeyCopy;
  items: number;
  /** The last reveal or copy by this person in this folder that the log shows. */
  lastUse: string | null;
  lastAction: string | null;
}

export interface LastUse {
  at: string;
  action: string;
}

/** Uses by person (lower-cased e-mail) and folder name, newest kept. */
export type UseIndex = ReadonlyMap<string, ReadonlyMap<string, LastUse>>;

export function personFolders(index: AccessIndex, userId: string, selfId: string, uses: UseIndex): PersonFolder[] {
  const u = index.users.get(userId);
  const mine = uses.get((u?.email ?? '').toLowerCase());
  return (index.memberships.get(userId) ?? []).map(({ folder, role }) => {
    const last = mine?.get(folder.name);
    return {
      folderId: folder.id,
      folder: folder.name,
      role,
      keyCopy: keyCopyOf(index, folder.id, userId, selfId),
      items: folder.itemCount,
      lastUse: last?.at ?? null,
      lastAction: last?.action ?? null,
    };
  });
}

/** One member of a folder, with what they may do with it. */
export interface FolderMemberAccess {
  userId: string;
  email: string;
  role: string;
  keyCopy: KeyCopy;
  active: boolean;
  /** Holds the key and may change memberships: could let someone else in. */
  canAdd: boolean;
  /** The administrator this member's vault key is escrowed to, who could open it and so this folder. */
  recoverableBy: string | null;
}

export function folderMembers(index: AccessIndex, folderId: string, selfId: string): FolderMemberAccess[] {
  const folder = index.folders.get(folderId);
  if (!folder) return [];
  return folder.members.map((m) => {
    const u = index.users.get(m.userId);
    const holder = u?.escrowedTo ? index.users.get(u.escrowedTo) : undefined;
    const keyCopy = keyCopyOf(index, folderId, m.userId, selfId);
    return {
      userId: m.userId,
      email: m.email,
      role: m.role,
      keyCopy,
      active: u?.active ?? false,
      canAdd: keyCopy !== 'not opened here' && mayChangeFolders(u),
      recoverableBy: u?.escrowedTo ? (holder?.email ?? u.escrowedTo) : null,
    };
  });
}

/** The administrators who could recover a member's vault, each with the members they reach. */
export function recoverers(members: readonly FolderMemberAccess[]): { email: string; members: number }[] {
  const counts = new Map<string, number>();
  for (const m of members) if (m.recoverableBy) counts.set(m.recoverableBy, (counts.get(m.recoverableBy) ?? 0) + 1);
  return [...counts].map(([email, n]) => ({ email, members: n })).sort((a, b) => a.email.localeCompare(b.email));
}
