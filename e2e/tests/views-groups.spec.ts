import { artifactPath, signIn } from '../support/servers';
import { card, expect, expectToast, test, viewProblems } from './views-support';
import type { GroupRecord } from '../support/records';

test('groups: create, add and remove members, one card open at a time, delete', async ({ page, servers }) => {
  const problems = await signIn(page, servers, { tab: 'Groups' });
  await expect(card(page, 'Engineering')).toContainText('4 members');
  await page.screenshot({ path: artifactPath('view-groups.png'), fullPage: true });
  const groups = () => servers.ipc<GroupRecord[]>('list_groups');

  const name = page.getByPlaceholder('New group name');
  await name.fill(' Views group ');
  await page.getByRole('button', { name: 'Create', exact: true }).click();
  await expectToast(page, 'Created Views group');
  await expect(name).toHaveValue('');
  const created = card(page, 'Views group');
  await expect(created).toContainText('0 members');

  await created.locator('.card-head').click();
  await expect(created).toContainText('No members yet — search below to add people.');
  await created.getByPlaceholder('Add a member — search by email…').fill('emma');
  await created.getByRole('option', { name: 'emma.schmidt@acme.test' }).click();
  await expectToast(page, 'Added emma.schmidt@acme.test');
  await expect(created).toContainText('1 member');
  // A suspended account can be added too.
  await created.getByPlaceholder('Add a member — search by email…').fill('henry');
  await created.getByRole('option', { name: 'henry.walsh@acme.test' }).click();
  await expectToast(page, 'Added henry.walsh@acme.test');
  await expect(created).toContainText('2 members');
  // Members are not offered again.
  await created.getByPlaceholder('Add a member — search by email…').fill('emma');
  await expect(created.getByText('No matching users')).toBeVisible();
  await created.getByRole('button', { name: 'Clear', exact: true }).click();
  await page.screenshot({ path: artifactPath('view-groups-open.png'), fullPage: true });

  await created.getByRole('button', { name: 'Remove emma.schmidt@acme.test' }).click();
  await expectToast(page, 'Removed emma.schmidt@acme.test');
  await expect(created).toContainText('1 member');
  const stored = (await groups()).find((g) => g.name === 'Views group')!;
  expect(stored.memberIds).toHaveLength(1);

  // Opening another card closes this one.
  await card(page, 'Engineering').locator('.card-head').click();
  await expect(card(page, 'Engineering').getByPlaceholder('Add a member — search by email…')).toBeVisible();
  await expect(page.getByPlaceholder('Add a member — search by email…')).toHaveCount(1);
  await card(page, 'Engineering').locator('.card-head').click();
  await expect(page.getByPlaceholder('Add a member — search by email…')).toHaveCount(0);

  await created.locator('.card-head').click();
  await created.getByRole('button', { name: 'Delete group' }).click();
  await expectToast(page, 'Deleted Views group');
  await expect(card(page, 'Views group')).toHaveCount(0);
  expect((await groups()).some((g) => g.name === 'Views group')).toBe(false);
  expect(viewProblems(problems)).toEqual([]);
});
