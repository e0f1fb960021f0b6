// @vitest-environment jsdom
import { describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/preact';
import { api, setUpViewTests, tenant, user } from '../test-support';

vi.mock('../../api', async () => ({ AdminApi: (await import('../test-support')).api }));
vi.mock('../../shared/toast', async () => ({ notify: (await import('../test-support')).notify }));

import { UsersView } from './users-view';

setUpViewTests();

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
        userId="me"
        role={role}
        recoveryAdminId={recoveryAdminId}
        refresh={() => {}}
      />,
    );
  }
  const row = (email: string) => document.querySelector(`tr[data-user="${email}"]`) as HTMLElement;
  // Every action a row offers: the buttons in sight, then its menu's items (the menu closes again).
  const actionsOf = (email: string): string[] => {
    const cell = row(email).querySelector('.row-actions') as HTMLElement;
    const inSight = within(cell)
      .queryAllByRole('button')
      .filter((b) => !b.hasAttribute('aria-haspopup'))
      .map((b) => b.textContent ?? '');
    const menuButton = within(cell).queryByRole('button', { name: `Actions for ${email}` });
    if (!menuButton) return inSight;
    fireEvent.click(menuButton);
    const items = screen.getAllByRole('menuitem').map((m) => m.textContent ?? '');
    fireEvent.click(menuButton);
    return [...inSight, ...items];
  };
  const pick = (email: string, item: string) => {
    fireEvent.click(within(row(email)).getByRole('button', { name: `Actions for ${email}` }));
    fireEvent.click(screen.getByRole('menuitem', { name: item }));
  };

  it('offers role drop-downs by the signed-in role', () => {
    renderUsers('tenant_admin');
    expect(within(row('root@acme.test')).queryByRole('combobox')).toBeNull();
    expect(within(row('ta@acme.test')).queryByRole('combobox')).toBeNull();
    const select = within(row('ad@acme.test')).getByRole('combobox') as HTMLSelectElement;
    expect(Array.from(select.options).map((o) => o.textContent)).toEqual(['Admin', 'User']);
    expect(within(row('me@acme.test')).getByText('you')).toBeTruthy();
    expect(actionsOf('me@acme.test')).not.toContain('Suspend');
    expect(actionsOf('me@acme.test')).not.toContain('Move');
    expect(actionsOf('user@acme.test')).toEqual(['Permissions (3)', 'Move', 'Offboard…', 'Suspend']);
    cleanup();
    renderUsers('admin');
    expect(document.querySelectorAll('tbody select')).toHaveLength(0);
  });

  // The own row is found by id: the server may spell the address in another letter case.
  it.each<[string, string, string, boolean]>([
    ['the own id, the address in other letter case', 'me', 'Me@Acme.Test', true],
    ['the own id and address', 'me', 'me@acme.test', true],
    ['another id with the own address', 'twin', 'me@acme.test', false],
  ])('knows the own row by id: %s', (_name, id, address, own) => {
    render(
      <UsersView
        users={[user(id, address, 'admin')]}
        folders={[]}
        tenants={tenants}
        activeTenant="root"
        userId="me"
        role="tenant_admin"
        recoveryAdminId=""
        refresh={() => {}}
      />,
    );
    expect(within(row(address)).queryByText('you') !== null).toBe(own);
    expect(actionsOf(address).includes('Suspend')).toBe(!own);
    const box = screen.getByLabelText(`Select ${address}`) as HTMLInputElement;
    expect(box.disabled).toBe(own);
    expect(/own account/.test(box.title)).toBe(own);
  });

  it('counts permissions and hides recovery buttons unless recovery administrator', () => {
    renderUsers('tenant_admin');
    const all = () => users.flatMap((u) => actionsOf(u.email));
    expect(actionsOf('user@acme.test')).toContain('Permissions (3)');
    expect(actionsOf('ad@acme.test').filter((a) => a.startsWith('Permissions'))).toEqual([]);
    expect(all().filter((a) => a.startsWith('Devices'))).toHaveLength(0);
    expect(all().filter((a) => a === 'Recover')).toHaveLength(0);
    cleanup();
    renderUsers('tenant_admin', 'me');
    expect(all().filter((a) => a.startsWith('Devices'))).toHaveLength(5);
    expect(all().filter((a) => a === 'Recover')).toHaveLength(4);
  });

  it('shows a recovery code once and drops it on close', async () => {
    api.issueRecoveryCode.mockResolvedValueOnce('ABCDE-FGHJK-MNPQR-STUVW-XYZ23-45678');
    renderUsers('tenant_admin', 'me');
    pick('user@acme.test', 'Recover');
    await screen.findByText('ABCDE-FGHJK-MNPQR-STUVW-XYZ23-45678');
    fireEvent.click(screen.getByRole('button', { name: 'Done' }));
    expect(screen.queryByText('ABCDE-FGHJK-MNPQR-STUVW-XYZ23-45678')).toBeNull();
    expect(api.issueRecoveryCode).toHaveBeenCalledWith('u');
  });

  it('saves the whole permissions value', async () => {
    renderUsers('tenant_admin');
    pick('user@acme.test', 'Permissions (3)');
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
