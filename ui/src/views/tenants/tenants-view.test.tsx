// @vitest-environment jsdom
import { describe, expect, it, vi } from 'vitest';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/preact';
import { api, notes, setUpViewTests, tenant } from '../test-support';

vi.mock('../../api', async () => ({ AdminApi: (await import('../test-support')).api }));
vi.mock('../../shared/toast', async () => ({ notify: (await import('../test-support')).notify }));

import { TenantsView } from './tenants-view';

setUpViewTests();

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

  it('tells screen readers the level of each row in the tree and hides the tree mark from them', () => {
    renderTenants();
    const levels = Array.from(document.querySelectorAll('tbody tr[data-tenant] .tenant-name .sr-only')).map(
      (s) => s.textContent,
    );
    expect(levels).toEqual([', level 1', ', level 2', ', level 3', ', level 2']);
    const marks = document.querySelectorAll('tbody .tenant-name .faint');
    expect(marks.length).toBe(3);
    expect(Array.from(marks).every((m) => m.getAttribute('aria-hidden') === 'true')).toBe(true);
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
