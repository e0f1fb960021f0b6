import { artifactPath, openTab, signIn, waitForRefresh } from '../support/servers';
import {
  expect,
  expectToast,
  fingerprintOf,
  openSealed,
  publicOf,
  sqlId,
  storedText,
  test,
  viewProblems,
} from './views-support';
import type { UserRecord } from '../support/records';
import { chooseRowAction, openRowMenu, rowActions } from '../support/row-menu';

const CODE = /^[ABCDEFGHJKMNPQRSTUVWXYZ23456789]{5}(-[ABCDEFGHJKMNPQRSTUVWXYZ23456789]{5}){5}$/;

test('users: roles, permissions, suspend, move, approve a device and issue a recovery code', async ({
  page,
  servers,
  dbPath,
}) => {
  const problems = await signIn(page, servers, { tab: 'Users' });
  // Ten rows a page: each step first searches for the account it works on.
  const search = page.getByLabel('Search users');
  const row = (email: string) => page.locator(`tr[data-user="${email}"]`);
  const find = async (email: string) => {
    await search.fill(email);
    await expect(page.locator('tbody tr[data-user]')).toHaveCount(1);
    return row(email);
  };
  await expect(row('admin@acme.test')).toContainText('you');
  await expect(page.getByText('1–10 of 18 users')).toBeVisible();
  await page.screenshot({ path: artifactPath('view-users.png'), fullPage: true });
  const users = () => servers.ipc<UserRecord[]>('list_users');

  // A root administrator may hand out every role, but not to itself.
  await expect(row('admin@acme.test').getByRole('combobox')).toHaveCount(0);
  await expect(row('ben.carter@acme.test').getByRole('combobox').locator('option')).toHaveText([
    'Root Admin',
    'Tenant Admin',
    'Admin',
    'User',
  ]);
  await row('ben.carter@acme.test').getByRole('combobox').selectOption({ label: 'Admin' });
  await expectToast(page, 'ben.carter@acme.test is now Admin');
  await expect.poll(async () => (await users()).find((u) => u.email === 'ben.carter@acme.test')?.role).toBe('admin');
  await waitForRefresh(page);
  // Administrators have no Permissions button.
  expect(
    (await rowActions(row('ben.carter@acme.test'), 'ben.carter@acme.test')).filter((a) => /^Permissions/.test(a)),
  ).toEqual([]);

  // Delegated permissions.
  await find('grace.liu@acme.test');
  await chooseRowAction(row('grace.liu@acme.test'), 'grace.liu@acme.test', 'Permissions (3)');
  const dialog = page.getByRole('dialog');
  await expect(dialog.getByRole('heading', { name: 'Delegated permissions' })).toBeVisible();
  await expect(dialog.getByLabel('Folders update')).toBeChecked();
  await dialog.getByLabel('Groups create').check();
  await dialog.getByLabel('Folders update').uncheck();
  await dialog.getByRole('button', { name: 'Save permissions' }).click();
  await expectToast(page, 'Permissions updated for grace.liu@acme.test');
  await expect(dialog).toHaveCount(0);
  expect(await rowActions(row('grace.liu@acme.test'), 'grace.liu@acme.test')).toContain('Permissions (3)');
  const grace = (await users()).find((u) => u.email === 'grace.liu@acme.test')!;
  expect(grace.permissions?.groups?.create).toBe(true);
  expect(grace.permissions?.folders?.update ?? false).toBe(false);
  expect(grace.permissions?.folders?.create).toBe(true);

  // Suspend needs a confirmation; reactivate does not.
  await find('emma.schmidt@acme.test');
  await chooseRowAction(row('emma.schmidt@acme.test'), 'emma.schmidt@acme.test', 'Suspend');
  await row('emma.schmidt@acme.test').getByRole('button', { name: 'Confirm' }).click();
  await expectToast(page, 'Suspended emma.schmidt@acme.test');
  await expect(row('emma.schmidt@acme.test')).toContainText('suspended');
  expect(await rowActions(row('emma.schmidt@acme.test'), 'emma.schmidt@acme.test')).not.toContain('Recover');
  await row('emma.schmidt@acme.test').getByRole('button', { name: 'Reactivate' }).click();
  await expectToast(page, 'Reactivated emma.schmidt@acme.test');
  await expect(row('emma.schmidt@acme.test')).toContainText('active');

  // Move an account to another organisation.
  await find('isabel.romero@acme.test');
  await chooseRowAction(row('isabel.romero@acme.test'), 'isabel.romero@acme.test', 'Move');
  await expect(dialog.getByLabel('Destination tenant').locator('option')).toHaveText([
    'Acme Europe',
    'Acme Berlin',
    'Acme Labs',
    'Public (Public)',
    'Hartley family (family)',
  ]);
  await dialog.getByLabel('Destination tenant').selectOption({ label: 'Acme Labs' });
  await dialog.getByRole('button', { name: 'Move account' }).click();
  await expectToast(page, 'Moved isabel.romero@acme.test to Acme Labs');
  await expect(row('isabel.romero@acme.test')).toHaveCount(0);
  await expect(page.getByText('No users match “isabel.romero@acme.test”.')).toBeVisible();

  await find('alice.nguyen@acme.test');
  const alice = servers.fixtures.users.find((u) => u.email === 'alice.nguyen@acme.test')!;
  // Her sharing key's fingerprint is on the badge.
  await expect(row('alice.nguyen@acme.test').locator('[title^="Key fingerprint"]')).toHaveAttribute(
    'title',
    `Key fingerprint ${fingerprintOf(alice.publicKey)}`,
  );
  const deviceId = storedText(
    dbPath,
    `SELECT id FROM devices WHERE user_id = ${sqlId(alice.id)} AND name = 'Alice''s MacBook Air'`,
  );
  const device = servers.fixtures.devices.find((d) => d.id === deviceId)!;
  // Approve Alice's waiting device: the vault key sealed to it opens with the device's key.
  await row('alice.nguyen@acme.test').getByRole('button', { name: 'Devices (1 waiting)' }).click();
  await expect(dialog.getByRole('heading', { name: 'Devices' })).toBeVisible();
  const waiting = dialog.getByRole('row', { name: /Alice's MacBook Air/ });
  await expect(waiting).toContainText('waiting');
  // The fingerprint to compare with her device, and the line that says to compare it.
  await expect(waiting).toContainText(fingerprintOf(device.publicKey));
  await expect(dialog.locator('[data-compare-note]')).toContainText('compare');
  await expect(dialog).toContainText(fingerprintOf(alice.publicKey));
  await page.screenshot({ path: artifactPath('view-users-devices.png') });
  await waiting.getByRole('button', { name: 'Approve' }).click();
  await expectToast(page, 'Device approved — their vault will open on it shortly');
  await expect(waiting).toContainText('approved');
  await expect(waiting.getByRole('button', { name: 'Approve' })).toHaveCount(0);
  const sealedVaultKey = storedText(dbPath, `SELECT sealed_vault_key FROM devices WHERE id = ${sqlId(deviceId)}`);
  expect(await openSealed(sealedVaultKey, await publicOf(device.privateKey), device.privateKey)).toBe(alice.vaultKey);
  await dialog.getByRole('button', { name: 'Close' }).click();

  // Issue a recovery code: shown once, gone when the dialog closes.
  await find('chloe.dubois@acme.test');
  await chooseRowAction(row('chloe.dubois@acme.test'), 'chloe.dubois@acme.test', 'Recover');
  await expect(dialog.getByRole('heading', { name: 'Recovery code issued' })).toBeVisible();
  const code = (await dialog.getByTestId('recovery-code').textContent())?.trim() ?? '';
  expect(code).toMatch(CODE);
  await page.screenshot({ path: artifactPath('view-users-recovery.png') });
  await dialog.getByRole('button', { name: 'Done' }).click();
  await expect(dialog).toHaveCount(0);
  expect(await page.content()).not.toContain(code);
  const menu = await openRowMenu(row('chloe.dubois@acme.test'), 'chloe.dubois@acme.test');
  await expect(menu.getByRole('menuitem', { name: 'Recover' })).not.toHaveAttribute('aria-disabled');
  await page.keyboard.press('Escape');
  expect(viewProblems(problems)).toEqual([]);
});

test('users: a tenant administrator gets only Admin and User to hand out', async ({ page, servers }) => {
  await signIn(page, servers, { email: 'ops.lead@acme.test' });
  await openTab(page, 'Users');
  const row = (email: string) => page.locator(`tr[data-user="${email}"]`);
  await expect(row('ops.lead@acme.test')).toContainText('you');
  await expect(row('admin@acme.test').getByRole('combobox')).toHaveCount(0);
  await expect(row('admin@acme.test')).toContainText('Root Admin');
  await expect(row('it.admin@acme.test').getByRole('combobox').locator('option')).toHaveText(['Admin', 'User']);
  await expect(row('alice.nguyen@acme.test').getByRole('combobox')).toHaveValue('user');
  // Not the recovery administrator: no Devices and no Recover anywhere.
  const offered: string[] = [];
  for (const email of await page
    .locator('tbody tr[data-user]')
    .evaluateAll((rows) => rows.map((r) => r.getAttribute('data-user') ?? '')))
    offered.push(...(await rowActions(row(email), email)));
  expect(offered.filter((a) => /^Devices/.test(a) || a === 'Recover')).toEqual([]);
  expect(offered).toContain('Suspend');
  // A role search finds the administrators.
  await page.getByLabel('Search users').fill('tenant_admin');
  await expect(page.locator('tbody tr[data-user]')).toHaveCount(1);
});
