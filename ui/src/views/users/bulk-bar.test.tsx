// @vitest-environment jsdom
import { describe, expect, it, vi } from 'vitest';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/preact';
import { deferred } from '../../testing';
import type { User } from '../../types';
import { api, notes, setUpViewTests, tenant, user } from '../test-support';

vi.mock('../../api', async () => ({ AdminApi: (await import('../test-support')).api }));
vi.mock('../../shared/toast', async () => ({ notify: (await import('../test-support')).notify }));

import { UsersView } from './users-view';

setUpViewTests();

describe('bulk actions on Users', () => {
  // Fourteen ordinary users over two pages, two administrators above a tenant admin, and the signed-in one.
  const staff = Array.from({ length: 14 }, (_, i) => user(`u${i}`, `u${String(i).padStart(2, '0')}@acme.test`));
  const base = [
    user('me', 'me@acme.test', 'tenant_admin'),
    user('r', 'root@acme.test', 'root_admin'),
    user('t', 'ta@acme.test', 'tenant_admin'),
    ...staff,
  ];
  const tenants = [tenant('root', null, 0), tenant('eu', 'root', 1, { name: 'Acme Europe' })];

  function renderUsers(users: User[] = base, refresh = vi.fn()) {
    const view = (list: User[]) => (
      <UsersView
        users={list}
        folders={[]}
        tenants={tenants}
        activeTenant="root"
        userId="me"
        role="tenant_admin"
        recoveryAdminId=""
        refresh={refresh}
      />
    );
    const r = render(view(users));
    return { refresh, rerender: (list: User[]) => r.rerender(view(list)) };
  }
  const box = (email: string) => screen.getByLabelText(`Select ${email}`) as HTMLInputElement;
  const bar = () => screen.getByRole('region', { name: 'Bulk actions' });
  const next = () => fireEvent.click(screen.getByRole('button', { name: 'Next →' }));

  it('keeps the rows the role may not change out of reach, with the reason', () => {
    renderUsers();
    expect(box('me@acme.test').disabled).toBe(true);
    expect(box('me@acme.test').title).toMatch(/own account/);
    expect(box('root@acme.test').disabled).toBe(true);
    expect(box('root@acme.test').title).toBe('A Tenant Admin cannot change the account of a Root Admin');
    expect(box('ta@acme.test').disabled).toBe(true);
    expect(box('u00@acme.test').disabled).toBe(false);
    expect(box('u00@acme.test').title).toBe('');
    expect(screen.queryByRole('region', { name: 'Bulk actions' })).toBeNull();
  });

  it('selects every pickable row of the filter on all pages, and keeps the selection across pages and searches', () => {
    renderUsers();
    const all = screen.getByLabelText('Select every user') as HTMLInputElement;
    fireEvent.click(all);
    expect(within(bar()).getByText('14 selected')).toBeTruthy();
    expect(all.checked).toBe(true);
    next();
    expect(box('u13@acme.test').checked).toBe(true);
    fireEvent.click(box('u13@acme.test'));
    expect(within(bar()).getByText('13 selected')).toBeTruthy();
    expect((screen.getByLabelText('Select every user') as HTMLInputElement).indeterminate).toBe(true);

    // A search narrows what the header box covers, not what stays selected.
    fireEvent.click(screen.getByRole('button', { name: 'Clear selection' }));
    fireEvent.input(screen.getByLabelText('Search users'), { target: { value: 'u1' } });
    fireEvent.click(screen.getByLabelText('Select every matching user'));
    expect(within(bar()).getByText('4 selected')).toBeTruthy();
    fireEvent.input(screen.getByLabelText('Search users'), { target: { value: 'u05' } });
    fireEvent.click(box('u05@acme.test'));
    fireEvent.input(screen.getByLabelText('Search users'), { target: { value: '' } });
    expect(within(bar()).getByText('5 selected')).toBeTruthy();
    expect(box('u05@acme.test').checked).toBe(true);
    expect(box('u00@acme.test').checked).toBe(false);
  });

  it('drops rows that left the list after a refresh', () => {
    const view = renderUsers();
    fireEvent.click(box('u00@acme.test'));
    fireEvent.click(box('u01@acme.test'));
    expect(within(bar()).getByText('2 selected')).toBeTruthy();
    view.rerender(base.filter((u) => u.id !== 'u1'));
    expect(within(bar()).getByText('1 selected')).toBeTruthy();
  });

  it('confirms with the count and five e-mails, runs four at a time, and reports each row', async () => {
    const answers = new Map<string, ReturnType<typeof deferred<null>>>();
    api.setUserActive.mockImplementation((id: string) => {
      const d = deferred<null>();
      answers.set(id, d);
      return d.promise;
    });
    const { refresh } = renderUsers();
    for (const u of staff.slice(0, 6)) fireEvent.click(box(u.email));
    fireEvent.click(within(bar()).getByRole('button', { name: 'Suspend' }));

    const dialog = screen.getByRole('dialog');
    expect(within(dialog).getByRole('heading', { name: 'Suspend 6 accounts' })).toBeTruthy();
    const listed = within(within(dialog).getByRole('list', { name: 'Accounts' })).getAllByRole('listitem');
    expect(listed.map((li) => li.textContent)).toEqual([
      'u00@acme.test',
      'u01@acme.test',
      'u02@acme.test',
      'u03@acme.test',
      'u04@acme.test',
      'and 1 more',
    ]);
    fireEvent.click(within(dialog).getByRole('button', { name: 'Suspend 6 accounts' }));

    await waitFor(() => expect(api.setUserActive).toHaveBeenCalledTimes(4));
    const progress = within(bar()).getByRole('progressbar');
    expect(progress.getAttribute('aria-valuenow')).toBe('0');
    expect(progress.getAttribute('aria-valuemax')).toBe('6');
    expect(box('u00@acme.test').disabled).toBe(true);

    answers.get('u1')!.reject(new Error('your role cannot suspend a root_admin'));
    await waitFor(() => expect(api.setUserActive).toHaveBeenCalledTimes(5));
    expect(within(bar()).getByRole('progressbar').getAttribute('aria-valuenow')).toBe('1');
    expect(within(bar()).getByText('Suspending 1 of 6…')).toBeTruthy();
    for (const id of ['u0', 'u2', 'u3', 'u4']) answers.get(id)!.resolve(null);
    await waitFor(() => expect(api.setUserActive).toHaveBeenCalledTimes(6));
    expect(refresh).not.toHaveBeenCalled();
    answers.get('u5')!.resolve(null);

    await waitFor(() => expect(notes).toEqual([['5 suspended, 1 failed', 'error']]));
    expect(refresh).toHaveBeenCalledTimes(1);
    expect(api.setUserActive.mock.calls.map((c) => c.join(' '))).toEqual(staff.slice(0, 6).map((u) => `${u.id} false`));
    // The failed row stays picked with its error beside it; the rest are unpicked and marked done.
    expect(box('u01@acme.test').checked).toBe(true);
    expect(box('u01@acme.test').closest('td')!.textContent).toContain('your role cannot suspend a root_admin');
    expect(box('u00@acme.test').checked).toBe(false);
    expect(within(box('u00@acme.test').closest('td')!).getByLabelText('Done')).toBeTruthy();
    expect(within(bar()).getByText('1 selected')).toBeTruthy();
    expect(within(bar()).queryByRole('progressbar')).toBeNull();
  });

  it('changes roles and moves only where it changes something, naming the rest', async () => {
    const users = [...base.slice(0, 3), user('a', 'ad@acme.test', 'admin'), ...staff.slice(0, 2)];
    renderUsers(users);
    for (const email of ['ad@acme.test', 'u00@acme.test', 'u01@acme.test']) fireEvent.click(box(email));

    fireEvent.click(within(bar()).getByRole('button', { name: 'Change role…' }));
    let dialog = screen.getByRole('dialog');
    const role = within(dialog).getByLabelText('New role') as HTMLSelectElement;
    expect(Array.from(role.options).map((o) => o.textContent)).toEqual(['Admin', 'User']);
    fireEvent.change(role, { target: { value: 'admin' } });
    expect(
      within(dialog).getByText('1 account of the selection is already in that role and left as it is.'),
    ).toBeTruthy();
    fireEvent.click(within(dialog).getByRole('button', { name: 'Make 2 accounts Admin' }));
    await waitFor(() => expect(notes).toEqual([['2 now Admin', 'info']]));
    expect(api.setUserRole.mock.calls).toEqual([
      ['u0', 'admin'],
      ['u1', 'admin'],
    ]);
    // Role changes leave the administrator row picked: it was not part of the run.
    expect(within(bar()).getByText('1 selected')).toBeTruthy();

    fireEvent.click(within(bar()).getByRole('button', { name: 'Move to organisation…' }));
    dialog = screen.getByRole('dialog');
    fireEvent.click(within(dialog).getByRole('button', { name: 'Move 1 account to Acme Europe' }));
    await waitFor(() => expect(notes.at(-1)).toEqual(['1 moved to Acme Europe', 'info']));
    expect(api.moveUser.mock.calls).toEqual([['a', 'eu']]);
    expect(screen.queryByRole('region', { name: 'Bulk actions' })).toBeNull();
  });

  it('sends nothing when the confirmation is cancelled', () => {
    renderUsers();
    fireEvent.click(box('u00@acme.test'));
    fireEvent.click(within(bar()).getByRole('button', { name: 'Reactivate' }));
    expect((within(bar()).getByRole('button', { name: 'Reactivate' }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(within(bar()).getByRole('button', { name: 'Suspend' }));
    fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Cancel' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(api.setUserActive).not.toHaveBeenCalled();
    expect(within(bar()).getByText('1 selected')).toBeTruthy();
  });
});
