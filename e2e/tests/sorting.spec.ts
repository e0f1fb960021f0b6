import { artifactPath, openTab, signIn } from '../support/servers';
import { expect, expectToast, test, viewProblems } from './views-support';
import type { TenantRecord, UserRecord } from '../support/records';

test.use({ permissions: ['clipboard-read', 'clipboard-write'] });

const byText = (a: string, b: string) =>
  a.toLowerCase() < b.toLowerCase() ? -1 : a.toLowerCase() > b.toLowerCase() ? 1 : 0;

test('sorting: Users and Tenants headers cycle by mouse and keyboard, over every page, kept per table', async ({
  page,
  servers,
}) => {
  const problems = await signIn(page, servers);
  const users = await servers.ipc<UserRecord[]>('list_users');
  const emails = users.map((u) => u.email);
  expect(emails.length).toBeGreaterThan(10);

  await openTab(page, 'Users');
  const rows = page.locator('tbody tr[data-user]');
  const shown = () => rows.evaluateAll((trs) => trs.map((tr) => tr.getAttribute('data-user')));
  const serverOrder = await shown();
  expect(serverOrder).toEqual(emails.slice(0, 10));

  const header = page.locator('th').filter({ has: page.getByRole('button', { name: 'Email', exact: true }) });
  const button = header.getByRole('button');
  await expect(header).toHaveAttribute('aria-sort', 'none');

  // The first page holds the first ten of the whole list, not a sort of the page.
  const ascending = [...emails].sort(byText);
  await button.click();
  await expect(header).toHaveAttribute('aria-sort', 'ascending');
  await expect.poll(shown).toEqual(ascending.slice(0, 10));
  await page.getByRole('button', { name: 'Next →' }).click();
  await expect.poll(shown).toEqual(ascending.slice(10, 20));
  await page.screenshot({ path: artifactPath('users-sorted-by-email.png') });
  await page.getByRole('button', { name: '← Prev' }).click();

  // Keyboard: Enter, then Space, on the focused header.
  await button.focus();
  await page.keyboard.press('Enter');
  await expect(header).toHaveAttribute('aria-sort', 'descending');
  await expect.poll(shown).toEqual([...ascending].reverse().slice(0, 10));
  await page.keyboard.press('Space');
  await expect(header).toHaveAttribute('aria-sort', 'none');
  await expect.poll(shown).toEqual(serverOrder);

  // A search narrows the sorted list; the choice outlives a visit to another view.
  await page.keyboard.press('Enter');
  await page.getByLabel('Search users').fill('acme');
  const matching = ascending.filter((e) => e.includes('acme'));
  await expect.poll(shown).toEqual(matching.slice(0, 10));
  await page.getByLabel('Search users').fill('');
  await openTab(page, 'Tenants');
  await openTab(page, 'Users');
  await expect(header).toHaveAttribute('aria-sort', 'ascending');
  await expect.poll(shown).toEqual(ascending.slice(0, 10));

  // Tenants by their user count, largest first, by keyboard alone.
  await openTab(page, 'Tenants');
  const tenants = await servers.ipc<TenantRecord[]>('list_tenants');
  const counts = new Map(tenants.map((t) => [t.id, t.users]));
  const tenantRows = page.locator('tbody tr[data-tenant]');
  const tenantIds = () => tenantRows.evaluateAll((trs) => trs.map((tr) => tr.getAttribute('data-tenant') ?? ''));
  const treeOrder = await tenantIds();
  const usersHeader = page.locator('th').filter({ has: page.getByRole('button', { name: 'Users', exact: true }) });
  await usersHeader.getByRole('button').focus();
  await page.keyboard.press('Enter');
  await page.keyboard.press('Enter');
  await expect(usersHeader).toHaveAttribute('aria-sort', 'descending');
  // Users's choice stays its own.
  await expect(page.locator('th[aria-sort="ascending"]')).toHaveCount(0);
  const sorted = await tenantIds();
  const sortedCounts = sorted.map((id) => counts.get(id) ?? -1);
  expect(sortedCounts[0]).toBe(Math.max(...tenants.map((t) => t.users)));
  expect(sortedCounts).toEqual([...sortedCounts].sort((a, b) => b - a));
  expect(sorted).not.toEqual(treeOrder);
  // Sorted rows are drawn flat, without the tree's indent.
  await expect(tenantRows.locator('.tenant-name .faint', { hasText: '└' })).toHaveCount(0);
  await page.keyboard.press('Enter');
  await expect(usersHeader).toHaveAttribute('aria-sort', 'none');
  await expect.poll(tenantIds).toEqual(treeOrder);

  expect(viewProblems(problems)).toEqual([]);
});

test('copy buttons put a user e-mail and id on the clipboard', async ({ page, servers }) => {
  const problems = await signIn(page, servers);
  const users = await servers.ipc<UserRecord[]>('list_users');
  const target = users.find((u) => u.email === 'ben.carter@acme.test') ?? users[1];
  await openTab(page, 'Users');
  await page.getByLabel('Search users').fill(target.email);
  const row = page.locator(`tr[data-user="${target.email}"]`);
  const clipboard = () => page.evaluate(() => navigator.clipboard.readText());

  await row.getByRole('button', { name: 'Copy e-mail', exact: true }).click();
  await expectToast(page, 'Copied');
  await expect.poll(clipboard).toBe(target.email);
  // By keyboard as well.
  await row.getByRole('button', { name: 'Copy user id', exact: true }).focus();
  await page.keyboard.press('Enter');
  await expect.poll(clipboard).toBe(target.id);

  expect(viewProblems(problems)).toEqual([]);
});
