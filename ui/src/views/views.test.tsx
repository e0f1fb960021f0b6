// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/preact';
import type { Folder, Tenant, User } from '../types';

// Every command the views call goes through this table; each test says what it answers.
const api = vi.hoisted(() => {
  const fns: Record<string, ReturnType<typeof vi.fn>> = {};
  return new Proxy(fns, {
    get(target, key: string) {
      if (!target[key]) target[key] = vi.fn(() => Promise.resolve(null));
      return target[key];
    },
  });
});
vi.mock('../api', () => ({ AdminApi: api }));
const notes = vi.hoisted(() => [] as [string, string][]);
vi.mock('../shared/toast', () => ({
  notify: (text: string, kind = 'info') => notes.push([text, kind]),
}));

import { TenantsView } from './tenants';
import { UsersView } from './users';
import { FoldersView } from './folders';
import { GroupsView } from './groups';
import { PoliciesView } from './policies';
import { AuditView } from './audit';
import { IdentityView } from './identity';

// Role queries in jsdom are slow on a busy machine; these tests wait on nothing else.
vi.setConfig({ testTimeout: 30_000 });

beforeEach(() => {
  for (const key of Object.keys(api)) delete (api as Record<string, unknown>)[key];
  notes.length = 0;
});
afterEach(cleanup);

function tenant(id: string, parentId: string | null, depth: number, extra: Partial<Tenant> = {}): Tenant {
  return {
    id,
    name: id.toUpperCase(),
    parentId,
    depth,
    isRoot: depth === 0,
    kind: 'standard',
    domains: [],
    users: 1,
    folders: 0,
    active: true,
    recoveryAdminId: null,
    ssoOnlyLogin: false,
    ...extra,
  };
}

function user(id: string, email: string, role = 'user', extra: Partial<User> = {}): User {
  return {
    id,
    email,
    role,
    active: true,
    hasKeys: true,
    isAdmin: role !== 'user',
    pendingDevices: 0,
    publicKey: `pk-${id}`,
    ...extra,
  };
}

const tree = [
  tenant('root', null, 0, { domains: ['root.test'] }),
  tenant('a', 'root', 1, { domains: ['alpha.test'] }),
  tenant('a1', 'a', 2),
  tenant('b', 'root', 1, { domains: ['beta.example'] }),
];

function renderTenants(refresh = vi.fn()) {
  render(
    <TenantsView
      tenants={tree}
      admins={[{ id: 'u1', email: 'boss@root.test', hasKeys: true }]}
      activeTenant="root"
      canCreate
      onSwitch={() => Promise.resolve()}
      refresh={refresh}
    />,
  );
  return refresh;
}

const rowNames = () =>
  Array.from(document.querySelectorAll('tbody tr[data-tenant]')).map((r) => r.getAttribute('data-tenant'));

describe('TenantsView', () => {
  it('folds everything, counts the hidden, and unfolds when a search is typed', () => {
    renderTenants();
    fireEvent.click(screen.getByRole('button', { name: 'Collapse all' }));
    expect(rowNames()).toEqual(['root']);
    expect(screen.getByText('3 hidden')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Expand ROOT' }).getAttribute('aria-expanded')).toBe('false');
    expect(screen.getByRole('button', { name: 'Expand all' })).toBeTruthy();

    fireEvent.input(screen.getByLabelText('Search organisations'), { target: { value: 'BETA' } });
    expect(rowNames()).toEqual(['b']);
    fireEvent.input(screen.getByLabelText('Search organisations'), { target: { value: '' } });
    expect(rowNames()).toEqual(['root', 'a', 'a1', 'b']);
  });

  it('has no suspend or delete on the root and needs a second press to delete', async () => {
    const refresh = renderTenants();
    const rootRow = document.querySelector('tr[data-tenant="root"]') as HTMLElement;
    expect(within(rootRow).queryByRole('button', { name: 'Suspend' })).toBeNull();
    expect(within(rootRow).queryByRole('button', { name: 'Delete ROOT' })).toBeNull();
    expect(within(rootRow).getByText('managing')).toBeTruthy();

    const row = document.querySelector('tr[data-tenant="b"]') as HTMLElement;
    fireEvent.click(within(row).getByRole('button', { name: 'Delete B' }));
    expect(api.deleteTenant).not.toHaveBeenCalled();
    fireEvent.click(within(row).getByRole('button', { name: 'Confirm' }));
    await waitFor(() => expect(refresh).toHaveBeenCalled());
    expect(api.deleteTenant).toHaveBeenCalledWith('b');
    expect(notes).toContainEqual(['Deleted B', 'info']);
  });

  it('saves a blank name as domains only, trimmed and lower-cased, toasting the old name', async () => {
    const refresh = renderTenants();
    const row = document.querySelector('tr[data-tenant="a"]') as HTMLElement;
    fireEvent.click(within(row).getByRole('button', { name: 'Edit' }));
    fireEvent.input(screen.getByLabelText('Name'), { target: { value: '   ' } });
    fireEvent.input(screen.getByLabelText('Email domains'), { target: { value: ' Alpha.TEST , ,New.Example ' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save changes' }));
    await waitFor(() => expect(refresh).toHaveBeenCalledTimes(1));
    expect(api.updateTenant).not.toHaveBeenCalled();
    expect(api.setTenantDomains).toHaveBeenCalledWith('a', ['alpha.test', 'new.example']);
    expect(notes).toEqual([['Saved A', 'info']]);
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('renames then stops when the domains fail, and shows Manage for other organisations', async () => {
    api.setTenantDomains.mockRejectedValueOnce(new Error('domain already claimed'));
    const refresh = renderTenants();
    const row = document.querySelector('tr[data-tenant="a"]') as HTMLElement;
    fireEvent.click(within(row).getByRole('button', { name: 'Edit' }));
    expect(screen.getByText(/Choose/).textContent).toContain('Manage on this organisation first');
    fireEvent.input(screen.getByLabelText('Name'), { target: { value: ' Alpha ' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save changes' }));
    await waitFor(() => expect(notes).toEqual([['domain already claimed', 'error']]));
    expect(api.updateTenant).toHaveBeenCalledWith('a', 'Alpha', null);
    expect(refresh).not.toHaveBeenCalled();
  });
});

describe('UsersView', () => {
  const users = [
    user('me', 'me@acme.test', 'tenant_admin'),
    user('r', 'root@acme.test', 'root_admin'),
    user('t', 'ta@acme.test', 'tenant_admin'),
    user('a', 'ad@acme.test', 'admin'),
    user('u', 'user@acme.test', 'user', {
      permissions: {
        folders: { create: true, read: true, update: false, delete: false },
        users: { read: true },
      } as never,
    }),
  ];
  const tenants = [tenant('root', null, 0), tenant('pub', 'root', 1, { kind: 'public', name: 'Public' })];

  function renderUsers(role: string, recoveryAdminId = '') {
    render(
      <UsersView
        users={users}
        folders={[]}
        tenants={tenants}
        activeTenant="root"
        email="me@acme.test"
        userId="me"
        role={role}
        recoveryAdminId={recoveryAdminId}
        refresh={() => {}}
      />,
    );
  }
  const row = (email: string) => document.querySelector(`tr[data-user="${email}"]`) as HTMLElement;

  it('offers role drop-downs by the signed-in role', () => {
    renderUsers('tenant_admin');
    expect(within(row('root@acme.test')).queryByRole('combobox')).toBeNull();
    expect(within(row('ta@acme.test')).queryByRole('combobox')).toBeNull();
    const select = within(row('ad@acme.test')).getByRole('combobox') as HTMLSelectElement;
    expect(Array.from(select.options).map((o) => o.textContent)).toEqual(['Admin', 'User']);
    expect(within(row('me@acme.test')).getByText('you')).toBeTruthy();
    expect(within(row('me@acme.test')).queryByRole('button', { name: 'Suspend' })).toBeNull();
    expect(within(row('me@acme.test')).queryByRole('button', { name: 'Move' })).toBeNull();
    cleanup();
    renderUsers('admin');
    expect(document.querySelectorAll('tbody select')).toHaveLength(0);
  });

  it('counts permissions and hides recovery buttons unless recovery administrator', () => {
    renderUsers('tenant_admin');
    expect(within(row('user@acme.test')).getByRole('button', { name: 'Permissions (3)' })).toBeTruthy();
    expect(within(row('ad@acme.test')).queryByRole('button', { name: /Permissions/ })).toBeNull();
    expect(screen.queryAllByRole('button', { name: /^Devices/ })).toHaveLength(0);
    expect(screen.queryAllByRole('button', { name: 'Recover' })).toHaveLength(0);
    cleanup();
    renderUsers('tenant_admin', 'me');
    expect(screen.getAllByRole('button', { name: /^Devices/ })).toHaveLength(5);
    expect(screen.getAllByRole('button', { name: 'Recover' })).toHaveLength(4);
  });

  it('shows a recovery code once and drops it on close', async () => {
    api.issueRecoveryCode.mockResolvedValueOnce('ABCDE-FGHJK-MNPQR-STUVW-XYZ23-45678');
    renderUsers('tenant_admin', 'me');
    fireEvent.click(within(row('user@acme.test')).getByRole('button', { name: 'Recover' }));
    await screen.findByText('ABCDE-FGHJK-MNPQR-STUVW-XYZ23-45678');
    fireEvent.click(screen.getByRole('button', { name: 'Done' }));
    expect(screen.queryByText('ABCDE-FGHJK-MNPQR-STUVW-XYZ23-45678')).toBeNull();
    expect(api.issueRecoveryCode).toHaveBeenCalledWith('u');
  });

  it('saves the whole permissions value', async () => {
    renderUsers('tenant_admin');
    fireEvent.click(within(row('user@acme.test')).getByRole('button', { name: 'Permissions (3)' }));
    fireEvent.click(screen.getByLabelText('Groups delete'));
    fireEvent.click(screen.getByLabelText('Folders read'));
    fireEvent.click(screen.getByRole('button', { name: 'Save permissions' }));
    await waitFor(() => expect(api.setUserPermissions).toHaveBeenCalled());
    expect(api.setUserPermissions).toHaveBeenCalledWith('u', {
      folders: { create: true, read: false, update: false, delete: false },
      users: { read: true },
      groups: { delete: true },
    });
  });
});

describe('FoldersView', () => {
  it('disables the add row without the key and lists the keyless users', () => {
    const folder: Folder = {
      id: 'f1',
      name: 'Ops',
      itemCount: 1,
      updatedAt: '2026-01-02T03:04:05Z',
      members: [{ userId: 'a', email: 'a@x.test', role: 'write' }],
    };
    render(
      <FoldersView
        folders={[folder]}
        users={[user('a', 'a@x.test'), user('b', 'b@x.test', 'user', { hasKeys: false })]}
        keyed={[]}
        refresh={() => {}}
      />,
    );
    expect(screen.getByText('1 item')).toBeTruthy();
    expect(screen.getByText('2026-01-02 03:04:05')).toBeTruthy();
    fireEvent.click(screen.getByText('Ops'));
    expect(screen.getByText(/You don't hold this folder's encryption key/)).toBeTruthy();
    const picker = screen.getByLabelText('Add a member') as HTMLInputElement;
    expect(picker.disabled).toBe(true);
    expect(picker.placeholder).toBe("You don't hold this folder's key");
    expect((screen.getByLabelText('Role for new members') as HTMLSelectElement).disabled).toBe(true);
    expect(screen.getByText(/1 user has never signed in/).textContent).toContain('b@x.test');
    // Role changes work without the key.
    fireEvent.change(screen.getByLabelText('Role of a@x.test'), { target: { value: 'manager' } });
    expect(api.setMember).toHaveBeenCalledWith('f1', { userId: 'a', role: 'manager', existing: true });
  });
});

describe('GroupsView', () => {
  it('keeps one card open and counts unknown member ids', () => {
    render(
      <GroupsView
        groups={[
          { id: 'g1', name: 'Ops', memberIds: ['a', 'ghost'] },
          { id: 'g2', name: 'Dev', memberIds: ['a'] },
        ]}
        users={[user('a', 'a@x.test')]}
        refresh={() => {}}
      />,
    );
    expect(screen.getByText('2 members')).toBeTruthy();
    expect(screen.getByText('1 member')).toBeTruthy();
    fireEvent.click(screen.getByText('Ops'));
    expect(document.querySelector('[data-group="g1"]')).not.toBeNull();
    fireEvent.click(screen.getByText('Dev'));
    expect(document.querySelector('[data-group="g1"]')).toBeNull();
    expect(document.querySelector('[data-group="g2"]')).not.toBeNull();
    expect(document.querySelectorAll('.chip')).toHaveLength(1);
  });
});

describe('PoliciesView', () => {
  it('shows defaults for cleared fields and sends typed values as they are', async () => {
    api.getPolicies.mockResolvedValueOnce({
      minMasterPasswordLength: 12,
      generatorMinLength: 16,
      maxAutoLockMinutes: 30,
      sharedFolderCreation: 'admins',
      extra: 'kept',
    });
    render(<PoliciesView activeTenant="root" />);
    const min = (await screen.findByLabelText('Minimum master password length')) as HTMLInputElement;
    fireEvent.input(min, { target: { value: '' } });
    expect(min.value).toBe('10');
    fireEvent.input(min, { target: { value: '200' } });
    const lock = screen.getByLabelText('Maximum auto-lock delay (minutes, 0 = no limit)') as HTMLInputElement;
    fireEvent.input(lock, { target: { value: '' } });
    expect(lock.value).toBe('0');
    fireEvent.change(screen.getByLabelText('Who may create shared folders'), { target: { value: 'managers' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save policies' }));
    await waitFor(() => expect(api.setPolicies).toHaveBeenCalled());
    expect(api.setPolicies).toHaveBeenCalledWith({
      minMasterPasswordLength: 200,
      generatorMinLength: 16,
      maxAutoLockMinutes: 0,
      sharedFolderCreation: 'managers',
      extra: 'kept',
    });
  });
});

describe('AuditView', () => {
  const page = (n: number, from: number) =>
    Array.from({ length: n }, (_, i) => ({
      id: `e${from + i}`,
      createdAt: `2026-01-01T00:00:${String(59 - ((from + i) % 60)).padStart(2, '0')}.5Z`,
      actorEmail: i % 2 ? 'ana@x.test' : '',
      action: i % 3 ? 'user.login' : 'odd.key',
      targetName: '',
      detail: '',
      ip: '10.0.0.1',
    }));

  it('loads older pages with the last time until a short page', async () => {
    api.listAudit.mockResolvedValueOnce(page(100, 0)).mockResolvedValueOnce(page(3, 100));
    render(<AuditView activeTenant="root" />);
    await screen.findByText('100 shown');
    expect(api.listAudit).toHaveBeenLastCalledWith('?limit=100');
    expect(screen.getAllByText('system').length).toBeGreaterThan(0);
    expect(screen.getAllByText('odd.key').length).toBeGreaterThan(0);
    fireEvent.click(screen.getByRole('button', { name: 'Load older' }));
    await screen.findByText('103 shown');
    expect(api.listAudit).toHaveBeenLastCalledWith('?before=2026-01-01T00%3A00%3A20.5Z&limit=100');
    expect(screen.queryByRole('button', { name: 'Load older' })).toBeNull();

    fireEvent.input(screen.getByLabelText('Search events'), { target: { value: 'Sign-in' } });
    expect(screen.getByText('No loaded events match “Sign-in”.')).toBeTruthy();
    expect(screen.getByText('0 shown (of 103 loaded)')).toBeTruthy();
  });

  it('keeps the old events when a filtered first page fails', async () => {
    api.listAudit.mockResolvedValueOnce(page(2, 0)).mockRejectedValueOnce(new Error('server error: boom'));
    render(<AuditView activeTenant="root" />);
    await screen.findByText('2 shown');
    fireEvent.change(screen.getByLabelText('Event type'), { target: { value: 'user.login' } });
    await waitFor(() => expect(notes).toContainEqual(['server error: boom', 'error']));
    expect(api.listAudit).toHaveBeenLastCalledWith('?action=user.login&limit=100');
    expect(screen.getByText('2 shown')).toBeTruthy();
  });
});

describe('IdentityView', () => {
  const settings = {
    enabled: true,
    provider: 'entra',
    issuer: 'https://login.example/x/v2.0',
    clientId: 'cid',
    clientSecretSet: true,
    enforce: false,
    domains: [],
    redirectUri: 'http://127.0.0.1/cb',
    scimBaseUrl: 'http://127.0.0.1/scim/v2',
  };

  it('sends the secret only when typed and empties it after saving', async () => {
    api.getSSOConfig.mockResolvedValue(settings);
    api.listScimTokens.mockResolvedValue([]);
    render(<IdentityView activeTenant="root" />);
    const secret = (await screen.findByLabelText('Client secret')) as HTMLInputElement;
    expect(screen.getByLabelText('Tenant URL')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Save settings' }));
    await waitFor(() => expect(api.setSSOConfig).toHaveBeenCalledTimes(1));
    expect(Object.keys(api.setSSOConfig.mock.calls[0][0] as object)).toEqual([
      'enabled',
      'provider',
      'issuer',
      'clientId',
      'enforce',
    ]);
    fireEvent.input(secret, { target: { value: ' s3cret ' } });
    fireEvent.change(screen.getByLabelText('Provider'), { target: { value: 'okta' } });
    expect(screen.getByLabelText('SCIM base URL')).toBeTruthy();
    expect(screen.getByText('Okta setup')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Save settings' }));
    await waitFor(() => expect(api.setSSOConfig).toHaveBeenCalledTimes(2));
    expect(api.setSSOConfig.mock.calls[1][0]).toEqual({
      enabled: true,
      provider: 'okta',
      issuer: 'https://login.example/x/v2.0',
      clientId: 'cid',
      clientSecret: ' s3cret ',
      enforce: false,
    });
    await waitFor(() => expect(secret.value).toBe(''));
  });
});
