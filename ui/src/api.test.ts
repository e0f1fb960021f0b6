// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { AdminApi, callCommand } from './api';

afterEach(() => {
  delete window.__quillet;
  vi.unstubAllGlobals();
  window.history.replaceState(null, '', '/');
  window.sessionStorage.clear();
});

function stubFetch(status: number, body: string) {
  const fetchMock = vi.fn(() => Promise.resolve(new Response(body, { status })));
  vi.stubGlobal('fetch', fetchMock);
  return fetchMock;
}

describe('callCommand', () => {
  it('uses the window bridge when there is one', async () => {
    const invoke = vi.fn(() => Promise.resolve({ signedIn: false }));
    window.__quillet = { invoke };
    const fetchMock = stubFetch(200, '{"ok":1}');
    await expect(callCommand('admin_status')).resolves.toEqual({ signedIn: false });
    expect(invoke).toHaveBeenCalledWith('admin_status', {});
    expect(fetchMock).not.toHaveBeenCalled();
    window.__quillet = { invoke: () => Promise.reject('not signed in') };
    await expect(callCommand('list_users')).rejects.toThrow('not signed in');
  });

  it('posts to /ipc with the token of the page address', async () => {
    window.history.replaceState(null, '', '/?token=abc123');
    const fetchMock = stubFetch(200, '{"ok":"t9"}');
    await expect(AdminApi.createTenant('Ops', null)).resolves.toBe('t9');
    const [url, init] = fetchMock.mock.calls[0] as unknown as [string, RequestInit];
    expect(url).toBe('/ipc/create_tenant');
    expect(init.method).toBe('POST');
    expect((init.headers as Record<string, string>)['X-Quillet-Token']).toBe('abc123');
    expect(JSON.parse(init.body as string)).toEqual({ name: 'Ops', parentId: null });
  });

  it('moves the token out of the address and keeps it for the tab, across a reload', async () => {
    window.history.replaceState(null, '', '/?view=users&token=first-token#top');
    const fetchMock = stubFetch(200, '{"ok":null}');
    const sentToken = (i: number) =>
      ((fetchMock.mock.calls[i] as unknown as [string, RequestInit])[1].headers as Record<string, string>)[
        'X-Quillet-Token'
      ];
    await callCommand('admin_status');
    expect(window.location.href).toBe('http://localhost:3000/?view=users#top');
    expect(window.sessionStorage.getItem('quillet-console-token')).toBe('first-token');
    await callCommand('admin_status');
    // A reload starts the page's script afresh with only the tab's storage to go on.
    vi.resetModules();
    const reloaded = await import('./api');
    await reloaded.callCommand('admin_status');
    // A new address token replaces the kept one.
    window.history.replaceState(null, '', '/?token=second-token');
    reloaded.moveTokenOutOfAddress();
    expect(window.location.search).toBe('');
    await reloaded.callCommand('admin_status');
    expect([0, 1, 2, 3].map(sentToken)).toEqual(['first-token', 'first-token', 'first-token', 'second-token']);
  });

  it.each([
    [200, '{"err":"invalid email or master password"}', 'invalid email or master password'],
    [403, 'forbidden', 'the console answered 403: forbidden'],
    [200, 'not json', 'the console sent an unreadable answer'],
  ])('rejects a %i %s answer with a readable text', async (status, body, text) => {
    stubFetch(status, body);
    await expect(callCommand('admin_status')).rejects.toThrow(text);
  });

  it('resolves null for acts', async () => {
    stubFetch(200, '{"ok":null}');
    await expect(AdminApi.setUserActive('u1', false)).resolves.toBeNull();
  });
});

describe('AdminApi', () => {
  it('passes exactly the documented keys, in order, for every entry', async () => {
    const calls: Array<[string, string[]]> = [];
    window.__quillet = {
      invoke: (name, args) => {
        calls.push([name, Object.keys(args)]);
        return Promise.resolve(null);
      },
    };
    const a = AdminApi;
    await Promise.all([
      a.status(),
      a.login('s', 'e', 'p'),
      a.logout(),
      a.ssoAvailability('s', 'e'),
      a.ssoLogin('s', 'e'),
      a.ssoComplete('p'),
      a.setTenant(null),
      a.listTenants(),
      a.createTenant('n', null),
      a.updateTenant('t', null, null),
      a.deleteTenant('t'),
      a.tenantDomains('t'),
      a.setTenantDomains('t', []),
      a.claimDomain('t', 'd'),
      a.moveUser('u', 't'),
      a.setRecoveryAdmin('t', null),
      a.setSSOOnlyLogin('t', true),
      a.listUserDevices('u'),
      a.approveUserDevice('u', 'd', null),
      a.issueRecoveryCode('u'),
      a.setUserRole('u', 'admin'),
      a.setUserPermissions('u', {}),
      a.setUserActive('u', true),
      a.listUsers(),
      a.listAudit('?limit=50'),
      a.listFolders(),
      a.keyedFolders(),
      a.createFolder('n'),
      a.deleteFolder('f'),
      a.setMember('f', { userId: 'u', role: 'read', existing: true }),
      a.removeMember('f', 'u'),
      a.pinnedKeys(),
      a.acceptSharingKey('u', 'k'),
      a.listGroups(),
      a.createGroup('n'),
      a.deleteGroup('g'),
      a.setGroupMember('g', 'u', true),
      a.getSSOConfig(),
      a.setSSOConfig({ enabled: false, provider: 'okta', issuer: '', clientId: '', enforce: false }),
      a.testSSOConfig(),
      a.listScimTokens(),
      a.createScimToken('n'),
      a.deleteScimToken('k'),
      a.getPolicies(),
      a.setPolicies({
        minMasterPasswordLength: 10,
        generatorMinLength: 8,
        maxAutoLockMinutes: 0,
        sharedFolderCreation: 'admins',
      }),
    ]);
    expect(calls).toEqual([
      ['admin_status', []],
      ['admin_login', ['serverUrl', 'email', 'masterPassword']],
      ['admin_logout', []],
      ['admin_sso_availability', ['serverUrl', 'email']],
      ['admin_sso_login', ['serverUrl', 'email']],
      ['admin_sso_complete', ['masterPassword']],
      ['set_active_tenant', ['tenantId']],
      ['list_tenants', []],
      ['create_tenant', ['name', 'parentId']],
      ['update_tenant', ['tenantId', 'name', 'active']],
      ['delete_tenant', ['tenantId']],
      ['tenant_domains', ['tenantId']],
      ['set_tenant_domains', ['tenantId', 'domains']],
      ['claim_domain', ['tenantId', 'domain']],
      ['move_user', ['userId', 'targetTenantId']],
      ['set_recovery_admin', ['tenantId', 'userId']],
      ['set_sso_only_login', ['tenantId', 'enabled']],
      ['list_user_devices', ['userId']],
      ['approve_user_device', ['userId', 'deviceId', 'publicKey']],
      ['issue_recovery_code', ['userId']],
      ['set_user_role', ['userId', 'role']],
      ['set_user_permissions', ['userId', 'permissions']],
      ['set_user_active', ['userId', 'active']],
      ['list_users', []],
      ['list_audit', ['query']],
      ['list_shared_folders', []],
      ['keyed_folders', []],
      ['create_shared_folder', ['name']],
      ['delete_shared_folder', ['folderId']],
      ['set_member', ['folderId', 'grant']],
      ['remove_member', ['folderId', 'userId']],
      ['pinned_keys', []],
      ['accept_sharing_key', ['userId', 'publicKey']],
      ['list_groups', []],
      ['create_group', ['name']],
      ['delete_group', ['groupId']],
      ['set_group_member', ['groupId', 'userId', 'member']],
      ['get_sso_config', []],
      ['set_sso_config', ['config']],
      ['test_sso_config', []],
      ['list_scim_tokens', []],
      ['create_scim_token', ['name']],
      ['delete_scim_token', ['tokenId']],
      ['get_policies', []],
      ['set_policies', ['policies']],
    ]);
  });
});
