// Roles and delegated permissions as the Users view shows and edits them.
import type { PermissionOperation, PermissionResource, Permissions } from '../../types';

export type RoleKey = 'root_admin' | 'tenant_admin' | 'admin' | 'user';

export interface RoleInfo {
  label: string;
  tip: string;
  badge?: 'admin';
}

export const ROLES: Record<RoleKey, RoleInfo> = {
  root_admin: {
    label: 'Root Admin',
    tip: 'Manages every tenant, creates tenants anywhere, and is the only role that can appoint Tenant Admins.',
    badge: 'admin',
  },
  tenant_admin: {
    label: 'Tenant Admin',
    tip: 'Manages this organisation and everything beneath it. Can create sub-tenants and appoint Admins.',
    badge: 'admin',
  },
  admin: {
    label: 'Admin',
    tip: 'Manages this organisation only. Cannot create tenants or appoint other administrators.',
    badge: 'admin',
  },
  user: {
    label: 'User',
    tip: 'No administrative access beyond any permissions granted below.',
  },
};

export function roleInfo(role: string): RoleInfo {
  return (ROLES as Record<string, RoleInfo | undefined>)[role] ?? { label: role, tip: '' };
}

/** The roles a signed-in administrator may hand out, in display order. */
export function assignableRoles(ownRole: string): RoleKey[] {
  if (ownRole === 'root_admin') return ['root_admin', 'tenant_admin', 'admin', 'user'];
  if (ownRole === 'tenant_admin') return ['admin', 'user'];
  return [];
}

/**
 * The roles of the accounts an administrator may suspend, reactivate, re-role or move: those it may
 * hand out, and for an Admin, who hands out none, ordinary users.
 */
export function manageableRoles(ownRole: string): RoleKey[] {
  if (ownRole === 'admin') return ['user'];
  return assignableRoles(ownRole);
}

export type Resource = PermissionResource;
export type Operation = PermissionOperation;
export const RESOURCES: readonly Resource[] = ['folders', 'users', 'groups'];
export const OPERATIONS: readonly Operation[] = ['create', 'read', 'update', 'delete'];
/** What the editor holds and sends: every resource, each with the operations set so far. */
export type PermissionSet = Record<Resource, Partial<Record<Operation, boolean>>>;

export function capitalise(word: string): string {
  return word.charAt(0).toUpperCase() + word.slice(1);
}

/** Number of true operations over the three resources; anything missing counts as false. */
export function permissionCount(p: Permissions | null | undefined): number {
  if (!p || typeof p !== 'object') return 0;
  let n = 0;
  for (const r of RESOURCES) {
    const ops = p[r];
    if (!ops || typeof ops !== 'object') continue;
    for (const op of OPERATIONS) if (ops[op] === true) n += 1;
  }
  return n;
}

/** The editor's starting value: three empty resources, each replaced by the user's own where present. */
export function startPermissions(p: Permissions | null | undefined): PermissionSet {
  const out: PermissionSet = { folders: {}, users: {}, groups: {} };
  for (const r of RESOURCES) {
    const own = p && typeof p === 'object' ? p[r] : undefined;
    if (own && typeof own === 'object') out[r] = { ...own };
  }
  return out;
}

/** Flips one operation; a missing one becomes true. */
export function togglePermission(p: PermissionSet, r: Resource, op: Operation): PermissionSet {
  return { ...p, [r]: { ...p[r], [op]: !p[r][op] } };
}

/** A role's place from least to most power, to sort users by; an unknown role comes first. */
export function roleRank(role: string): number {
  const order: readonly string[] = ['user', 'admin', 'tenant_admin', 'root_admin'];
  return order.indexOf(role);
}
