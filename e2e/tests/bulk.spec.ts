import type { Page, Route } from '@playwright/test';
import { artifactPath, signIn, waitForRefresh } from '../support/servers';
import { expect, expectToast, test, viewProblems } from './views-support';
import type { UserRecord } from '../support/records';

/**
 * Holds the page's calls of one command until the test lets them go, counting how many the
 * page has waiting at once. The calls still reach the real console and server.
 */
async function holdCalls(page: Page, command: string) {
  const waiting: (() => void)[] = [];
  const state = { open: false, held: 0, inFlight: 0, peak: 0, seen: 0 };
  await page.route(`**/ipc/${command}`, async (route: Route) => {
    state.seen += 1;
    state.inFlight += 1;
    state.peak = Math.max(state.peak, state.inFlight);
    if (!state.open) {
      state.held += 1;
      await new Promise<void>((resolve) => waiting.push(resolve));
      state.held -= 1;
    }
    const response = await route.fetch();
    state.inFlight -= 1;
    await route.fulfill({ response });
  });
  return {
    state,
    release(n: number) {
      for (const go of waiting.splice(0, n)) go();
    },
    openAll() {
      state.open = true;
      for (const go of waiting.splice(0)) go();
    },
  };
}

test('users in bulk: suspend and reactivate a filter over two pages, then a move the server partly refuses', async ({
  page,
  servers,
}) => {
  const problems = await signIn(page, servers, { tab: 'Users' });
  const users = () => servers.ipc<UserRecord[]>('list_users');
  const box = (email: string) => page.getByLabel(`Select ${email}`, { exact: true });
  const bar = page.getByRole('region', { name: 'Bulk actions' });
  const search = page.getByLabel('Search users');
  const ordinary = (await users()).filter((u) => u.role === 'user').map((u) => u.email);
  expect(ordinary).toHaveLength(14);
  const initiallySuspended = (await users()).filter((u) => !u.active).map((u) => u.email);
  expect(initiallySuspended).toEqual(['henry.walsh@acme.test']);

  // The own row and no other is out of reach for a root administrator.
  await expect(box('admin@acme.test')).toBeDisabled();
  await expect(box('admin@acme.test')).toHaveAttribute('title', /own account/);
  await expect(box('ops.lead@acme.test')).toBeEnabled();

  // The header box takes every matching row on both pages.
  await search.fill('user');
  await expect(page.getByText('1–10 of 14 matching users')).toBeVisible();
  await page.getByLabel('Select every matching user').check();
  await expect(bar.getByText('14 selected')).toBeVisible();
  await page.getByRole('button', { name: 'Next →' }).click();
  await expect(box(ordinary[13])).toBeChecked();

  const active = await holdCalls(page, 'set_user_active');
  await bar.getByRole('button', { name: 'Suspend' }).click();
  const dialog = page.getByRole('dialog');
  await expect(dialog.getByRole('heading', { name: 'Suspend 13 accounts' })).toBeVisible();
  const willSuspend = ordinary.filter((e) => !initiallySuspended.includes(e));
  await expect(dialog.getByRole('list', { name: 'Accounts' }).getByRole('listitem')).toHaveText([
    ...willSuspend.slice(0, 5),
    'and 8 more',
  ]);
  await expect(dialog.getByText('1 account of the selection is already suspended and left as it is.')).toBeVisible();
  await dialog.getByRole('button', { name: 'Suspend 13 accounts' }).click();

  // Four calls go out and no more until one is answered.
  await expect.poll(() => active.state.held).toBe(4);
  const progress = bar.getByRole('progressbar');
  await expect(progress).toHaveAttribute('aria-valuenow', '0');
  await expect(progress).toHaveAttribute('aria-valuemax', '13');
  active.release(3);
  await expect(progress).toHaveAttribute('aria-valuenow', '3');
  await expect.poll(() => active.state.held).toBe(4);
  await expect(bar.getByText('Suspending 3 of 13…')).toBeVisible();
  // Paging during the run: the first rows show their results, the next ones still wait.
  await page.getByRole('button', { name: '← Prev' }).click();
  await expect(page.locator('tr[data-user="alice.nguyen@acme.test"]').getByLabel('Done')).toBeVisible();
  await expect(page.locator('tr[data-user="emma.schmidt@acme.test"]').getByLabel('Waiting')).toBeVisible();
  await page.screenshot({ path: artifactPath('bulk-running.png') });
  active.openAll();
  await expectToast(page, '13 suspended');
  expect(active.state.peak).toBe(4);
  expect(active.state.seen).toBe(13);
  await expect.poll(async () => (await users()).filter((u) => u.role === 'user' && u.active).length).toBe(0);
  await waitForRefresh(page);
  // Henry was left out of the run, so only his row stays picked.
  await expect(bar.getByText('1 selected')).toBeVisible();
  await expect(box('henry.walsh@acme.test')).toBeChecked();
  await expect(box('alice.nguyen@acme.test')).not.toBeChecked();

  // Back again, all fourteen, this time by keyboard from the header box.
  await page.getByLabel('Select every matching user').focus();
  await page.keyboard.press('Space');
  await expect(bar.getByText('14 selected')).toBeVisible();
  await bar.getByRole('button', { name: 'Reactivate' }).click();
  await dialog.getByRole('button', { name: 'Reactivate 14 accounts' }).press('Enter');
  await expectToast(page, '14 reactivated');
  expect(active.state.peak).toBe(4);
  await expect.poll(async () => (await users()).filter((u) => u.role === 'user' && !u.active).length).toBe(0);
  await waitForRefresh(page);
  await expect(bar).toHaveCount(0);

  // A selection made over three searches; meanwhile one account is moved elsewhere by another
  // call, so the server refuses to move it again.
  for (const email of ['alice.nguyen@acme.test', 'ben.carter@acme.test', 'chloe.dubois@acme.test']) {
    await search.fill(email);
    await box(email).check();
  }
  await search.fill('');
  await expect(bar.getByText('3 selected')).toBeVisible();
  const tenants = await servers.ipc<{ id: string; name: string }[]>('list_tenants');
  const labs = tenants.find((t) => t.name === 'Acme Labs')!;
  const ben = (await users()).find((u) => u.email === 'ben.carter@acme.test')!;
  await servers.ipc('move_user', { userId: ben.id, targetTenantId: labs.id });

  // The refresh after the run waits until the row's error has been read.
  const lists = await holdCalls(page, 'list_users');
  await bar.getByRole('button', { name: 'Move to organisation…' }).click();
  await dialog.getByLabel('Destination tenant').selectOption({ label: 'Acme Labs' });
  await dialog.getByRole('button', { name: 'Move 3 accounts to Acme Labs' }).click();
  await expectToast(page, '2 moved to Acme Labs, 1 failed');
  const benRow = page.locator('tr[data-user="ben.carter@acme.test"]');
  await expect(benRow).toContainText('already there');
  await expect(box('ben.carter@acme.test')).toBeChecked();
  await expect(box('alice.nguyen@acme.test')).not.toBeChecked();
  await expect(bar.getByText('1 selected')).toBeVisible();
  await expect.poll(() => lists.state.held).toBe(1);
  lists.openAll();
  await waitForRefresh(page);
  // All three now live in Acme Labs, so they leave the list and the selection with it.
  await expect(page.locator('tr[data-user="alice.nguyen@acme.test"]')).toHaveCount(0);
  await expect(benRow).toHaveCount(0);
  await expect(bar).toHaveCount(0);
  expect(lists.state.seen).toBe(1);
  expect(viewProblems(problems)).toEqual([]);
});
