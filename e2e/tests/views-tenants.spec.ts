import { artifactPath, openTab, signIn, waitForRefresh } from '../support/servers';
import { expect, expectToast, tenantRow, test, viewProblems } from './views-support';
import type { TenantRecord, UserRecord } from '../support/records';

test('tenants: create, fold, search, edit, claim, suspend, delete, security settings and manage', async ({
  page,
  servers,
}) => {
  const problems = await signIn(page, servers, { tab: 'Tenants' });
  await expect(tenantRow(page, 'Acme')).toContainText('managing');
  await page.screenshot({ path: artifactPath('view-tenants.png'), fullPage: true });
  const tenants = () => servers.ipc<TenantRecord[]>('list_tenants');
  const byName = async (name: string) => (await tenants()).find((t) => t.name === name);
  const europe = (await byName('Acme Europe'))!;

  // Create a sub-organisation under Acme Europe.
  await page.getByPlaceholder('New tenant name (e.g. Acme Corp)').fill('  Acme Nordics ');
  await page.getByLabel('Parent organisation').selectOption({ label: 'under Acme Europe' });
  await page.getByRole('button', { name: 'Create tenant' }).click();
  await expectToast(page, 'Created Acme Nordics');
  await expect(tenantRow(page, 'Acme Nordics')).toBeVisible();
  await expect(page.getByPlaceholder('New tenant name (e.g. Acme Corp)')).toHaveValue('');
  expect((await byName('Acme Nordics'))?.parentId).toBe(europe.id);

  // Fold and unfold Acme Europe's subtree.
  await page.getByRole('button', { name: 'Collapse Acme Europe' }).click();
  await expect(tenantRow(page, 'Acme Berlin')).toHaveCount(0);
  await expect(tenantRow(page, 'Acme Nordics')).toHaveCount(0);
  await expect(tenantRow(page, 'Acme Europe')).toContainText('2 hidden');
  await page.getByRole('button', { name: 'Expand Acme Europe' }).click();
  await expect(tenantRow(page, 'Acme Berlin')).toBeVisible();
  await page.getByRole('button', { name: 'Collapse all' }).click();
  await expect(page.locator('tbody tr[data-tenant]')).toHaveCount(1);
  await expect(tenantRow(page, 'Acme')).toContainText('6 hidden');

  // A search by domain unfolds and finds.
  await page.getByLabel('Search organisations').fill('BERLIN.acme');
  await expect(page.locator('tbody tr[data-tenant]')).toHaveCount(1);
  await expect(tenantRow(page, 'Acme Berlin')).toBeVisible();
  await page.getByRole('button', { name: 'Clear search' }).click();
  await expect(page.locator('tbody tr[data-tenant]')).toHaveCount(7);

  // Rename Acme Labs and give it domains, trimmed and lower-cased.
  await tenantRow(page, 'Acme Labs').getByRole('button', { name: 'Edit' }).click();
  const dialog = page.getByRole('dialog');
  await expect(dialog.getByText('Choose')).toContainText('Manage on this organisation first');
  await dialog.getByLabel('Name').fill('Acme Research Labs ');
  await dialog.getByLabel('Email domains').fill(' Labs.ACME.test , ,LABS2.acme.test ');
  await dialog.getByRole('button', { name: 'Save changes' }).click();
  await expectToast(page, 'Saved Acme Research Labs');
  await expect(dialog).toHaveCount(0);
  const labs = (await byName('Acme Research Labs'))!;
  expect([...labs.domains].sort()).toEqual(['labs.acme.test', 'labs2.acme.test']);
  expect(labs.users).toBe(3);

  // Claim the saved domain: two Public accounts at labs.acme.test move in.
  await tenantRow(page, 'Acme Research Labs').getByRole('button', { name: 'Edit' }).click();
  await dialog.getByRole('button', { name: 'Claim @labs.acme.test' }).click();
  await expectToast(page, 'Swept labs.acme.test accounts from Public');
  await expect(tenantRow(page, 'Acme Research Labs').locator('td').nth(2)).toHaveText('5');

  // Suspend and reactivate, then delete with a confirmation.
  const nordics = tenantRow(page, 'Acme Nordics');
  await nordics.getByRole('button', { name: 'Suspend' }).click();
  await expectToast(page, 'Suspended Acme Nordics');
  await expect(nordics).toContainText('suspended');
  await nordics.getByRole('button', { name: 'Reactivate' }).click();
  await expectToast(page, 'Reactivated Acme Nordics');
  await expect(nordics).toContainText('active');
  await nordics.getByRole('button', { name: 'Delete Acme Nordics' }).click();
  await nordics.getByRole('button', { name: 'Cancel' }).click();
  await nordics.getByRole('button', { name: 'Delete Acme Nordics' }).click();
  await nordics.getByRole('button', { name: 'Confirm' }).click();
  await expectToast(page, 'Deleted Acme Nordics');
  await expect(tenantRow(page, 'Acme Nordics')).toHaveCount(0);
  expect(await byName('Acme Nordics')).toBeUndefined();
  // The root has neither Suspend nor delete.
  await expect(tenantRow(page, 'Acme').getByRole('button', { name: 'Suspend' })).toHaveCount(0);

  // Recovery administrator and single sign-on alone, on the organisation being managed.
  const users = await servers.ipc<UserRecord[]>('list_users');
  const opsLead = users.find((u) => u.email === 'ops.lead@acme.test')!;
  await tenantRow(page, 'Acme').getByRole('button', { name: 'Edit' }).click();
  const recovery = dialog.getByLabel('Recovery administrator');
  await expect(recovery.locator('option')).toHaveText([
    'off — a forgotten master password cannot be recovered',
    'admin@acme.test',
    'ops.lead@acme.test',
    'it.admin@acme.test',
  ]);
  await recovery.selectOption({ label: 'ops.lead@acme.test' });
  await expectToast(page, 'Account recovery enabled');
  await waitForRefresh(page);
  await expect(recovery).toHaveValue(opsLead.id);
  await dialog.getByLabel('Allow signing in with single sign-on alone').check();
  await expectToast(page, 'Members may now sign in without a master password');
  await waitForRefresh(page);
  await expect(dialog.getByLabel('Allow signing in with single sign-on alone')).toBeChecked();
  await page.screenshot({ path: artifactPath('view-tenants-edit.png') });
  const acme = (await byName('Acme'))!;
  expect(acme.recoveryAdminId).toBe(opsLead.id);
  expect(acme.ssoOnlyLogin).toBe(true);
  await dialog.getByLabel('Allow signing in with single sign-on alone').uncheck();
  await expectToast(page, 'Passwordless sign-in withdrawn');
  await recovery.selectOption({ value: '' });
  await expectToast(page, 'Account recovery turned off');
  await waitForRefresh(page);
  expect((await byName('Acme'))?.recoveryAdminId ?? null).toBeNull();
  await page.keyboard.press('Escape');
  await expect(dialog).toHaveCount(0);

  // Manage another organisation: every tab then works on it.
  await tenantRow(page, 'Acme Europe').getByRole('button', { name: 'Manage' }).click();
  await waitForRefresh(page);
  await openTab(page, 'Tenants');
  await expect(tenantRow(page, 'Acme Europe')).toContainText('managing');
  await expect(tenantRow(page, 'Acme').getByRole('button', { name: 'Manage' })).toBeVisible();
  await waitForRefresh(page);
  await openTab(page, 'Users');
  await expect(page.locator('tr[data-user="sofia.rossi@eu.acme.test"]')).toBeVisible();
  expect(viewProblems(problems)).toEqual([]);
});
