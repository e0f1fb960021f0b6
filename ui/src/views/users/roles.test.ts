import { describe, expect, it } from 'vitest';
import type { Permissions } from '../../types';
import { assignableRoles, permissionCount, roleInfo, startPermissions, togglePermission } from './roles';

describe('roles', () => {
  it.each([
    ['root_admin', ['root_admin', 'tenant_admin', 'admin', 'user']],
    ['tenant_admin', ['admin', 'user']],
    ['admin', []],
    ['user', []],
    ['', []],
  ])('%s may hand out %j', (role, roles) => {
    expect(assignableRoles(role)).toEqual(roles);
  });

  it('labels roles and shows unknown keys as they come', () => {
    expect(roleInfo('tenant_admin')).toMatchObject({ label: 'Tenant Admin', badge: 'admin' });
    expect(roleInfo('user').badge).toBeUndefined();
    expect(roleInfo('auditor')).toEqual({ label: 'auditor', tip: '' });
  });
});

describe('permissions', () => {
  const some = {
    folders: { create: true, read: true, update: false, delete: false },
    users: { read: true },
  } as unknown as Permissions;

  it.each([
    [undefined, 0],
    [null, 0],
    [{}, 0],
    [some, 3],
    [{ folders: { create: 'yes', read: 1 }, groups: null }, 0],
    [
      {
        folders: { create: true, read: true, update: true, delete: true },
        users: { create: true, read: true, update: true, delete: true },
        groups: { create: true, read: true, update: true, delete: true },
        extra: { create: true },
      },
      12,
    ],
  ])('count of %j is %i', (p, n) => {
    expect(permissionCount(p as Permissions | null | undefined)).toBe(n);
  });

  it('starts from empty resources replaced by the user’s own', () => {
    expect(startPermissions(undefined)).toEqual({ folders: {}, users: {}, groups: {} });
    expect(startPermissions(some)).toEqual({
      folders: { create: true, read: true, update: false, delete: false },
      users: { read: true },
      groups: {},
    });
  });

  it('flips one operation, a missing one becoming true, without touching the original', () => {
    const start = startPermissions(some);
    const once = togglePermission(start, 'groups', 'delete');
    expect(once.groups).toEqual({ delete: true });
    expect(start.groups).toEqual({});
    const twice = togglePermission(once, 'folders', 'read');
    expect(twice.folders.read).toBe(false);
    expect(permissionCount(twice as unknown as Permissions)).toBe(3);
  });
});
