import type { Locator, Page } from '@playwright/test';
import { artifactPath, openTab, signIn, waitForRefresh, type Servers } from '../support/servers';
import { expect, test, viewProblems } from './views-support';
import type { FolderRecord, TenantRecord, UserRecord } from '../support/records';
import { choosePaletteEntry } from '../support/palette';

const DAY_MS = 86_400_000;

function attention(page: Page, key: string): Locator {
  return page.locator(`li.attention[data-card="${key}"]`);
}

/** Waits until every card has its count (the settings calls have answered). */
async function cardsCounted(page: Page): Promise<void> {
  await expect(page.locator('.attention')).toHaveCount(10);
  await expect(page.locator('.attention-count[data-count=""]')).toHaveCount(0, { timeout: 30_000 });
}

async function countOn(page: Page, key: string): Promise<number> {
  return Number(await attention(page, key).locator('.attention-count').getAttribute('data-count'));
}

/**
 * What each card should count, worked out here from the back end's own answers with rules written
 * out again, so a slip in the page's rules shows as a difference. Each entry: the rows (names) the
 * view must show.
 */
async function expectedRows(servers: Servers): Promise<Record<string, string[]>> {
  const users = await servers.ipc<UserRecord[]>('list_users');
  const folders = await servers.ipc<FolderRecord[]>('list_shared_folders');
  const groups = await servers.ipc<{ memberIds: string[] }[]>('list_groups');
  const keyed = await servers.ipc<string[]>('keyed_folders');
  const tenants = await servers.ipc<TenantRecord[]>('list_tenants');
  const tokens = await servers.ipc<{ name: string; lastUsedAt: string }[]>('list_scim_tokens');
  const policy = await servers.ipc<Record<string, number>>('get_policies');
  const sso = await servers.ipc<{ enabled: boolean; enforce: boolean }>('get_sso_config');

  const inFolders = new Set(folders.flatMap((f) => f.members.map((m) => m.userId)));
  const inGroups = new Set(groups.flatMap((g) => g.memberIds));
  const active = new Map(users.map((u) => [u.id, u.active]));
  const emails = (keep: (u: UserRecord) => boolean) => users.filter(keep).map((u) => u.email);
  const admins = emails((u) => u.active && u.isAdmin);
  const misses: string[] = [];
  if (policy.minMasterPasswordLength < 12) misses.push('minMasterPasswordLength');
  if (policy.generatorMinLength < 16) misses.push('generatorMinLength');
  if (policy.maxAutoLockMinutes < 1 || policy.maxAutoLockMinutes > 15) misses.push('maxAutoLockMinutes');
  return {
    'devices-waiting': emails((u) => u.pendingDevices > 0),
    'never-signed-in': emails((u) => u.active && !u.hasKeys),
    'suspended-with-access': emails((u) => !u.active && (inFolders.has(u.id) || inGroups.has(u.id))),
    'folders-unkeyed': folders.filter((f) => !keyed.includes(f.id)).map((f) => f.name),
    'folders-at-risk': folders
      .filter((f) => {
        const managers = f.members.filter((m) => m.role === 'manager');
        return managers.length === 0 || managers.every((m) => active.get(m.userId) !== true);
      })
      .map((f) => f.name),
    'no-recovery-admin': tenants.filter((t) => !t.recoveryAdminId).map((t) => t.name),
    'stale-tokens': tokens
      .filter((t) => !t.lastUsedAt || Date.now() - Date.parse(t.lastUsedAt) > 90 * DAY_MS)
      .map((t) => t.name),
    'policy-baseline': misses,
    'sso-not-required': sso.enabled && !sso.enforce ? ['sso-enforce'] : [],
    'single-admin': admins.length === 1 ? admins : [],
  };
}

/** The rows the view shows under the card's filter, by name. */
async function shownRows(page: Page, key: string): Promise<string[]> {
  const bar = page.locator(`.preset-bar[data-preset="${key}"]`);
  await expect(bar).toBeVisible();
  const names = async (rows: Locator, read: (row: Locator) => Promise<string | null>) => {
    const out: string[] = [];
    for (const row of await rows.all()) out.push(((await read(row)) ?? '').trim());
    return out;
  };
  switch (key) {
    case 'devices-waiting':
    case 'never-signed-in':
    case 'suspended-with-access':
    case 'single-admin':
      return names(page.locator('tr[data-user]'), (r) => r.getAttribute('data-user'));
    case 'folders-unkeyed':
    case 'folders-at-risk':
      return names(page.locator('.card-stack > .card .card-name'), (r) => r.textContent());
    case 'no-recovery-admin':
      return names(page.locator('tbody tr[data-tenant] .tenant-name strong'), (r) => r.textContent());
    case 'stale-tokens':
      return names(page.locator('tr[data-token] td:first-child'), (r) => r.textContent());
    default:
      return names(page.locator('[data-preset-row]'), (r) => r.getAttribute('data-preset-row'));
  }
}

test('overview: opens after sign-in, and each card opens exactly the rows it counts', async ({ page, servers }) => {
  test.setTimeout(180_000);
  const problems = await signIn(page, servers);
  await expect(page.getByRole('tab', { name: 'Overview', exact: true })).toHaveAttribute('aria-selected', 'true');
  await cardsCounted(page);

  const expected = await expectedRows(servers);
  // The demo seed gives every card of the administrator's own organisation something to show;
  // a single administrator is checked in the organisation switch below.
  for (const [key, rows] of Object.entries(expected)) {
    if (key !== 'single-admin') expect(rows.length, key).toBeGreaterThan(0);
    expect(await countOn(page, key), key).toBe(rows.length);
  }
  // Cards with something to do come first; the quiet ones say so and offer no button.
  const counts = await page.locator('.attention-count').evaluateAll((els) => els.map((e) => Number(e.textContent)));
  expect(counts.findIndex((n) => n === 0)).toBe(counts.length - 1);
  await expect(attention(page, 'single-admin')).toContainText('Nothing to do.');
  await expect(attention(page, 'single-admin').getByRole('button')).toHaveCount(0);
  await expect(attention(page, 'devices-waiting')).toContainText('You approve them, as recovery administrator.');

  // The activity glance follows the cards: a chart, its table and the busiest actors.
  await expect(page.locator('svg.activity-chart')).toBeVisible({ timeout: 60_000 });
  await expect(page.locator('.activity-table tbody tr')).toHaveCount(30);
  await expect(page.locator('.activity-actors li').first()).toBeVisible();
  await page.screenshot({ path: artifactPath('view-overview.png'), fullPage: true });

  for (const [key, rows] of Object.entries(expected)) {
    if (rows.length === 0) continue;
    await attention(page, key).getByRole('button').click();
    expect((await shownRows(page, key)).sort(), key).toEqual([...rows].sort());
    await expect(page.locator('[data-preset-count]')).toHaveText(String(rows.length));
    await openTab(page, 'Overview');
    await cardsCounted(page);
  }

  // Show all leaves the filter.
  await attention(page, 'never-signed-in').getByRole('button').click();
  await page.locator('.preset-bar').getByRole('button', { name: 'Show all' }).click();
  await expect(page.locator('.preset-bar')).toHaveCount(0);
  expect(await page.locator('tr[data-user]').count()).toBeGreaterThan(expected['never-signed-in'].length);
  expect(viewProblems(problems)).toEqual([]);
});

test('overview: switching organisation opens it, and a lone administrator is counted', async ({ page, servers }) => {
  await signIn(page, servers, { tab: 'Users' });
  await page.getByRole('combobox', { name: 'Organisation' }).selectOption({ label: '\u00a0\u00a0Acme Labs' });
  await waitForRefresh(page);
  await expect(page.getByRole('tab', { name: 'Overview', exact: true })).toHaveAttribute('aria-selected', 'true');
  await cardsCounted(page);
  const expected = await expectedRows(servers);
  expect(expected['single-admin']).toEqual(['labs.admin@labs.acme.test']);
  expect(await countOn(page, 'single-admin')).toBe(1);
  await attention(page, 'single-admin').getByRole('button').click();
  expect(await shownRows(page, 'single-admin')).toEqual(['labs.admin@labs.acme.test']);
  // Nobody in Labs has a device waiting.
  expect(expected['devices-waiting']).toEqual([]);
});

test('overview: the keyboard reaches it (g o, the palette) and its buttons', async ({ page, servers }) => {
  await signIn(page, servers, { tab: 'Users' });
  const overviewTab = page.getByRole('tab', { name: 'Overview', exact: true });
  await page.keyboard.press('g');
  await page.keyboard.press('o');
  await expect(overviewTab).toHaveAttribute('aria-selected', 'true');
  await cardsCounted(page);

  await openTab(page, 'Groups');
  await choosePaletteEntry(page, 'overview', 'Overview');
  await expect(overviewTab).toHaveAttribute('aria-selected', 'true');
  await cardsCounted(page);

  // The first card's button takes focus and Enter opens its rows.
  const first = page.locator('li.attention').first();
  const key = await first.getAttribute('data-card');
  const button = first.getByRole('button');
  await button.focus();
  await expect(button).toBeFocused();
  await page.keyboard.press('Enter');
  await expect(page.locator(`.preset-bar[data-preset="${key}"]`)).toBeVisible();
});

test.describe('overview at a healthy organisation', () => {
  test.use({ seed: 'healthy' });

  test('overview: every card is quiet at zero', async ({ page, servers }) => {
    const problems = await signIn(page, servers);
    await cardsCounted(page);
    const counts = await page.locator('.attention-count').allTextContents();
    expect(counts).toEqual(Array(10).fill('0'));
    await expect(page.locator('li.attention.quiet')).toHaveCount(10);
    await expect(page.locator('li.attention').getByRole('button')).toHaveCount(0);
    await expect(page.locator('li.attention', { hasText: 'Nothing to do.' })).toHaveCount(10);
    await page.screenshot({ path: artifactPath('view-overview-healthy.png'), fullPage: true });
    expect(viewProblems(problems)).toEqual([]);
  });
});
