// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/preact';
import type { Status, Tenant } from './types';

const api = vi.hoisted(() => ({
  adminStatus: vi.fn(),
  adminLogout: vi.fn(),
  adminLogin: vi.fn(),
  adminSsoAvailability: vi.fn(() => Promise.resolve({ enabled: false })),
  setActiveTenant: vi.fn(),
  consoleActivity: vi.fn(),
  lockConsole: vi.fn(),
  unlockConsole: vi.fn(),
  listUsers: vi.fn(),
  listSharedFolders: vi.fn(),
  listGroups: vi.fn(),
  keyedFolders: vi.fn(),
  listTenants: vi.fn(),
}));
vi.mock('./api', () => ({ AdminApi: api }));

// The views are someone else's concern here: stand-ins show what the frame hands them.
vi.mock('./views/folders/folders-view', () => ({
  FoldersView: (p: { folders: unknown[]; keyed: string[] }) => (
    <p data-testid="view">{`folders:${p.folders.length} keyed:${p.keyed.join(',')}`}</p>
  ),
}));
vi.mock('./views/users/users-view', () => ({
  UsersView: (p: { activeTenant: string | null; recoveryAdminId: string; role: string }) => (
    <p data-testid="view">{`users active:${p.activeTenant} recovery:${p.recoveryAdminId} role:${p.role}`}</p>
  ),
}));
vi.mock('./views/tenants/tenants-view', () => ({
  TenantsView: (p: { canCreate: boolean; admins: unknown[] }) => (
    <p data-testid="view">{`tenants canCreate:${p.canCreate} admins:${JSON.stringify(p.admins)}`}</p>
  ),
}));
vi.mock('./views/groups/groups-view', () => ({ GroupsView: () => <p data-testid="view">groups</p> }));
vi.mock('./views/identity/identity-view', () => ({
  IdentityView: (p: { activeTenant: string | null }) => <p data-testid="view">{`identity ${p.activeTenant}`}</p>,
}));
vi.mock('./views/policies/policies-view', () => ({ PoliciesView: () => <p data-testid="view">policies</p> }));
// Every organisation the Overview was drawn for, in order.
const overviewTenants = vi.hoisted(() => [] as (string | null)[]);
vi.mock('./views/overview/overview-view', () => ({
  OverviewView: (p: { activeTenant: string | null; lists: { users: unknown[] }; onOpen: (card: string) => void }) => (
    <p data-testid="view" ref={() => void overviewTenants.push(p.activeTenant)}>
      {`overview active:${p.activeTenant} users:${p.lists.users.length}`}
      <button onClick={() => p.onOpen('never-signed-in')}>open card</button>
    </p>
  ),
}));
vi.mock('./views/audit/audit-view', () => ({ AuditView: () => <p data-testid="view">audit</p> }));

import { AdminConsole } from './app';
import { clearToasts, notify } from './shared/toast';
import { VIEW_TABS } from './views/view-list';

const signedOut: Status = {
  signedIn: false,
  userId: null,
  email: null,
  serverUrl: 'vault.acme.test',
  tenantId: null,
  role: null,
};
const signedIn: Status = {
  signedIn: true,
  userId: 'u1',
  email: 'admin@acme.test',
  serverUrl: 'vault.acme.test',
  tenantId: 't1',
  role: 'root_admin',
};

function tenant(id: string, name: string, depth: number, extra: Partial<Tenant> = {}): Tenant {
  return {
    id,
    name,
    parentId: null,
    depth,
    isRoot: depth === 0,
    kind: 'standard',
    domains: [],
    users: 0,
    folders: 0,
    active: true,
    recoveryAdminId: null,
    ssoOnlyLogin: false,
    ...extra,
  };
}
const threeTenants = [
  tenant('t1', 'Acme', 0, { recoveryAdminId: 'u1' }),
  tenant('t2', 'Research', 1),
  tenant('t3', 'Old branch', 2, { active: false }),
];
const users = [
  {
    id: 'u1',
    email: 'admin@acme.test',
    role: 'root_admin',
    active: true,
    hasKeys: true,
    isAdmin: true,
    pendingDevices: 0,
  },
  { id: 'u2', email: 'bob@acme.test', role: 'user', active: true, hasKeys: false, isAdmin: false, pendingDevices: 1 },
];

function answerLists(tenants: Tenant[] = threeTenants) {
  api.listUsers.mockResolvedValue(users);
  api.listSharedFolders.mockResolvedValue([{ id: 'f1', name: 'Ops', itemCount: 0, updatedAt: '', members: [] }]);
  api.listGroups.mockResolvedValue([]);
  api.keyedFolders.mockResolvedValue(['f1']);
  api.listTenants.mockResolvedValue(tenants);
}

// Promise chains of a few steps (status, five lists, settle) need a few turns.
async function flush() {
  for (let i = 0; i < 10; i++) await act(async () => {});
}
const view = () => screen.getByTestId('view').textContent;

// Signed in, with sign-out and the next sign-in answered as they succeed.
async function enterWithSignOutAndSignInAnswered() {
  api.adminStatus.mockResolvedValue(signedIn);
  api.adminLogout.mockResolvedValue(signedOut);
  api.adminLogin.mockResolvedValue(signedIn);
  answerLists();
  render(<AdminConsole />);
  await flush();
}

function signInAgain() {
  fireEvent.input(screen.getByLabelText('Admin email'), { target: { value: 'admin@acme.test' } });
  fireEvent.input(screen.getByLabelText('Master password'), { target: { value: 'pw' } });
  fireEvent.click(screen.getByRole('button', { name: 'Sign in' }));
}
const toasts = () => Array.from(document.querySelectorAll('.toast')).map((t) => `${t.className}:${t.textContent}`);

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
  for (const fn of Object.values(api)) fn.mockReset();
  api.adminSsoAvailability.mockResolvedValue({ enabled: false });
  // The idle timer is the browser tests' (they control the clock); here it never starts.
  api.consoleActivity.mockReturnValue(new Promise(() => {}));
});
afterEach(() => {
  act(() => {
    vi.runAllTimers();
    clearToasts();
  }); // information expires, errors stay until dismissed
  cleanup();
  vi.useRealTimers();
});

describe('start and routing', () => {
  it('shows nothing until the status answers, then the sign-in screen with the remembered server', async () => {
    let answer!: (s: Status) => void;
    api.adminStatus.mockReturnValue(new Promise<Status>((r) => (answer = r)));
    const { container } = render(<AdminConsole />);
    expect(container.querySelector('.signin, .console')).toBeNull();
    answer(signedOut);
    await flush();
    expect((screen.getByLabelText('Server') as HTMLInputElement).value).toBe('vault.acme.test');
  });

  it('follows the status asked for before it was rendered, without asking again', async () => {
    const { container } = render(<AdminConsole firstStatus={Promise.resolve(signedOut)} />);
    expect(container.querySelector('.signin, .console')).toBeNull();
    await flush();
    expect((screen.getByLabelText('Server') as HTMLInputElement).value).toBe('vault.acme.test');
    expect(api.adminStatus).not.toHaveBeenCalled();
  });

  it('offers the sign-in screen with an error when the first status failed', async () => {
    render(<AdminConsole firstStatus={Promise.reject(new Error('the window gave no answer'))} />);
    await flush();
    expect(screen.getByLabelText('Server')).toBeTruthy();
    expect(toasts()).toEqual(['toast error:the window gave no answer']);
    expect(api.adminStatus).not.toHaveBeenCalled();
  });

  it('enters the console on the status organisation and loads the five lists in order', async () => {
    api.adminStatus.mockResolvedValue(signedIn);
    answerLists();
    const order: string[] = [];
    for (const name of ['listUsers', 'listSharedFolders', 'listGroups', 'keyedFolders', 'listTenants'] as const) {
      const impl = api[name].getMockImplementation()!;
      api[name].mockImplementation(() => {
        order.push(name);
        return impl();
      });
    }
    render(<AdminConsole />);
    await flush();
    expect(order).toEqual(['listUsers', 'listSharedFolders', 'listGroups', 'keyedFolders', 'listTenants']);
    expect(screen.getByRole('tab', { name: 'Overview' }).getAttribute('aria-selected')).toBe('true');
    expect(screen.getAllByRole('tab').map((t) => t.textContent)).toEqual(VIEW_TABS.map((tab) => tab.label));
    expect(view()).toBe('overview active:t1 users:2open card');
    fireEvent.click(screen.getByRole('tab', { name: 'Shared folders' }));
    expect(view()).toBe('folders:1 keyed:f1');
    fireEvent.click(screen.getByRole('tab', { name: 'Users' }));
    expect(view()).toBe('users active:t1 recovery:u1 role:root_admin');
    fireEvent.click(screen.getByRole('tab', { name: 'Tenants' }));
    expect(view()).toBe(
      `tenants canCreate:true admins:${JSON.stringify([{ id: 'u1', email: 'admin@acme.test', hasKeys: true }])}`,
    );
  });

  it('draws the first view with the signed-in organisation already, so it loads once and for that one', async () => {
    api.adminStatus.mockResolvedValue(signedIn);
    answerLists();
    overviewTenants.length = 0;
    render(<AdminConsole />);
    await flush();
    expect(overviewTenants.length).toBeGreaterThan(0);
    expect(new Set(overviewTenants)).toEqual(new Set(['t1']));
  });

  it('opens the card view the Overview asks for', async () => {
    api.adminStatus.mockResolvedValue(signedIn);
    answerLists();
    render(<AdminConsole />);
    await flush();
    fireEvent.click(screen.getByRole('button', { name: 'open card' }));
    expect(screen.getByRole('tab', { name: 'Users' }).getAttribute('aria-selected')).toBe('true');
  });

  it('signs out back to the sign-in screen and opens the Overview on the next sign-in', async () => {
    await enterWithSignOutAndSignInAnswered();
    fireEvent.click(screen.getByRole('tab', { name: 'Groups' }));
    fireEvent.click(screen.getByRole('button', { name: 'Sign out' }));
    await flush();
    expect((screen.getByLabelText('Server') as HTMLInputElement).value).toBe('vault.acme.test');
    signInAgain();
    await flush();
    expect(screen.getByRole('tab', { name: 'Overview' }).getAttribute('aria-selected')).toBe('true');
    expect(api.listUsers).toHaveBeenCalledTimes(2);
  });

  it('shows the next account none of the lists of the last one, nor a load begun before signing out', async () => {
    await enterWithSignOutAndSignInAnswered();
    expect(view()).toBe('overview active:t1 users:2open card');
    // A refresh still on its way when the session ends.
    let late!: (list: typeof users) => void;
    api.listUsers.mockReturnValueOnce(new Promise((resolve) => (late = resolve)));
    fireEvent.click(screen.getByRole('button', { name: 'Refresh' }));
    fireEvent.click(screen.getByRole('button', { name: 'Sign out' }));
    await flush();
    // The next sign-in's lists have not answered yet.
    let next!: (list: typeof users) => void;
    api.listUsers.mockReturnValueOnce(new Promise((resolve) => (next = resolve)));
    signInAgain();
    await flush();
    expect(view()).toBe('overview active:t1 users:0open card');
    late(users);
    await flush();
    expect(view()).toBe('overview active:t1 users:0open card');
    next([users[0]]);
    await flush();
    expect(view()).toBe('overview active:t1 users:1open card');
  });

  it('keeps a tab picked as soon as the console is drawn', async () => {
    let answer!: (s: Status) => void;
    api.adminStatus.mockReturnValue(new Promise((resolve) => (answer = resolve)));
    answerLists();
    render(<AdminConsole />);
    // Outside act: the console is rendered, and the effects wait for the next frame.
    answer(signedIn);
    for (let i = 0; i < 5; i++) await Promise.resolve();
    fireEvent.click(screen.getByRole('tab', { name: 'Users' }));
    await flush();
    expect(screen.getByRole('tab', { name: 'Users' }).getAttribute('aria-selected')).toBe('true');
  });

  it('stays in the console when signing out fails', async () => {
    api.adminStatus.mockResolvedValue(signedIn);
    api.adminLogout.mockRejectedValue(new Error('network error: down'));
    answerLists();
    render(<AdminConsole />);
    await flush();
    fireEvent.click(screen.getByRole('button', { name: 'Sign out' }));
    await flush();
    expect(screen.getByRole('button', { name: 'Sign out' })).toBeTruthy();
    expect(toasts()).toContain('toast error:network error: down');
  });
});

describe('the lock', () => {
  it('draws no toast over the unlock screen and shows them again once unlocked', async () => {
    const timer = { minutes: 15, setting: 15, policy: 0 };
    api.adminStatus.mockResolvedValue(signedIn);
    api.lockConsole.mockResolvedValue({ ...timer, locked: true, lockInSeconds: null });
    api.unlockConsole.mockResolvedValue({ ...timer, locked: false, lockInSeconds: 900 });
    answerLists();
    render(<AdminConsole />);
    await flush();
    act(() => notify('the sharing key of bob@acme.test changed on the server', 'error'));
    fireEvent.click(screen.getByRole('button', { name: 'Lock now' }));
    await flush();
    expect(screen.getByRole('heading', { name: 'Console locked' })).toBeTruthy();
    expect(toasts()).toEqual([]);
    act(() => notify('could not approve the device of bob@acme.test', 'error'));
    expect(toasts()).toEqual([]);

    fireEvent.input(screen.getByLabelText('Master password'), { target: { value: 'pw' } });
    fireEvent.click(screen.getByRole('button', { name: 'Unlock' }));
    await flush();
    expect(toasts()).toEqual([
      'toast error:the sharing key of bob@acme.test changed on the server',
      'toast error:could not approve the device of bob@acme.test',
    ]);
    // The idle timer now runs on a clock these tests do not move.
    cleanup();
  });
});

describe('refresh', () => {
  it('replaces no list when one call fails, and toasts the first failure once', async () => {
    api.adminStatus.mockResolvedValue(signedIn);
    answerLists();
    render(<AdminConsole />);
    await flush();
    fireEvent.click(screen.getByRole('tab', { name: 'Shared folders' }));
    api.listSharedFolders.mockResolvedValue([]);
    api.keyedFolders.mockResolvedValue([]);
    api.listGroups.mockRejectedValue(new Error('server error: 500'));
    api.listTenants.mockRejectedValue(new Error('unauthorized'));
    const refresh = screen.getByRole('button', { name: 'Refresh' });
    fireEvent.click(refresh);
    expect(screen.getByRole('button', { name: 'Loading…' })).toHaveProperty('disabled', true);
    await flush();
    expect(view()).toBe('folders:1 keyed:f1');
    expect(toasts().filter((t) => t.startsWith('toast error'))).toEqual(['toast error:server error: 500']);
    expect(screen.getByRole('button', { name: 'Refresh' })).toHaveProperty('disabled', false);
  });

  it('treats an answer that is not a list as a failure', async () => {
    api.adminStatus.mockResolvedValue(signedIn);
    answerLists();
    api.listSharedFolders.mockResolvedValue({ folders: [] });
    render(<AdminConsole />);
    await flush();
    fireEvent.click(screen.getByRole('tab', { name: 'Shared folders' }));
    expect(view()).toBe('folders:0 keyed:');
    expect(toasts()).toContain('toast error:unexpected answer from list_shared_folders');
  });
});

describe('organisation picker', () => {
  it('is absent with one organisation', async () => {
    api.adminStatus.mockResolvedValue(signedIn);
    answerLists([tenant('t1', 'Acme', 0)]);
    render(<AdminConsole />);
    await flush();
    expect(screen.queryByLabelText('Organisation')).toBeNull();
  });

  it('lists organisations indented, marks suspended ones, and switches then refreshes', async () => {
    api.adminStatus.mockResolvedValue(signedIn);
    api.setActiveTenant.mockResolvedValue(null);
    answerLists();
    render(<AdminConsole />);
    await flush();
    const picker = screen.getByLabelText('Organisation') as HTMLSelectElement;
    expect(picker.title).toBe('Organisation these tabs operate on');
    expect(picker.value).toBe('t1');
    expect(Array.from(picker.options).map((o) => o.textContent)).toEqual([
      'Acme',
      '\u00a0\u00a0Research',
      '\u00a0\u00a0\u00a0\u00a0Old branch (suspended)',
    ]);
    fireEvent.click(screen.getByRole('tab', { name: 'Identity' }));
    fireEvent.change(picker, { target: { value: 't2' } });
    await flush();
    expect(api.setActiveTenant).toHaveBeenCalledWith('t2');
    expect(api.listUsers).toHaveBeenCalledTimes(2);
    // A new organisation starts on its Overview.
    expect(view()).toBe('overview active:t2 users:2open card');
    expect(picker.value).toBe('t2');
  });

  it('shows the organisation switched to, not a load of the last one that answers later', async () => {
    api.adminStatus.mockResolvedValue(signedIn);
    api.setActiveTenant.mockResolvedValue(null);
    answerLists();
    render(<AdminConsole />);
    await flush();
    let late!: (list: typeof users) => void;
    api.listUsers.mockReturnValueOnce(new Promise((resolve) => (late = resolve)));
    fireEvent.click(screen.getByRole('button', { name: 'Refresh' }));
    api.listUsers.mockResolvedValueOnce([users[0]]);
    fireEvent.change(screen.getByLabelText('Organisation'), { target: { value: 't2' } });
    await flush();
    expect(view()).toBe('overview active:t2 users:1open card');
    late(users);
    await flush();
    expect(view()).toBe('overview active:t2 users:1open card');
  });

  it('keeps the organisation when switching fails', async () => {
    api.adminStatus.mockResolvedValue(signedIn);
    api.setActiveTenant.mockRejectedValue(new Error('forbidden'));
    answerLists();
    render(<AdminConsole />);
    await flush();
    const picker = screen.getByLabelText('Organisation') as HTMLSelectElement;
    fireEvent.click(screen.getByRole('tab', { name: 'Identity' }));
    fireEvent.change(picker, { target: { value: 't3' } });
    await flush();
    expect(picker.value).toBe('t1');
    expect(view()).toBe('identity t1');
    expect(api.listUsers).toHaveBeenCalledTimes(1);
    expect(toasts()).toContain('toast error:forbidden');
  });
});
