// What an administrator sees at the default window: a page of Users on one screen, one line a
// row, the row menu by keyboard, the Devices dialog whole and a quiet stack of notices. Each
// screen is also saved to e2e/artifacts/ (SHOT_PREFIX names a set, e.g. one of an older build).
import type { Page } from '@playwright/test';
import { artifactPath, signIn, waitForRefresh } from '../support/servers';
import { expect, test } from './views-support';

const shot = (page: Page, name: string) =>
  page.screenshot({ path: artifactPath(`${process.env.SHOT_PREFIX ?? ''}${name}.png`) });
const row = (page: Page, email: string) => page.locator(`tr[data-user="${email}"]`);

test('Users: a whole page on one screen, a row to a line, and the row menu by keyboard', async ({ page, servers }) => {
  await page.emulateMedia({ reducedMotion: 'reduce' });
  await signIn(page, servers, { tab: 'Users' });
  await expect(page.getByText('1–10 of 18 users')).toBeVisible();
  await shot(page, 'dense-users');
  const pane = page.locator('.pane');
  expect(await pane.evaluate((el) => el.scrollHeight - el.clientHeight)).toBeLessThanOrEqual(0);
  const heights = await page.locator('tbody tr[data-user]').evaluateAll((rows) => rows.map((r) => r.clientHeight));
  expect(heights).toHaveLength(10);
  // One line of text and a control: well under two lines.
  for (const h of heights) expect(h).toBeLessThan(56);

  // A longer page, kept when the view opens again.
  await page.getByLabel('Rows per page').selectOption('25');
  await expect(page.locator('tbody tr[data-user]')).toHaveCount(18);
  await page.getByRole('tab', { name: 'Groups', exact: true }).click();
  await page.getByRole('tab', { name: 'Users', exact: true }).click();
  await expect(page.getByLabel('Rows per page')).toHaveValue('25');
  await expect(page.locator('tbody tr[data-user]')).toHaveCount(18);

  // The menu: opened from the keyboard, arrows inside, Escape back to its button.
  const email = 'maya.cohen@acme.test';
  const button = row(page, email).getByRole('button', { name: `Actions for ${email}` });
  await button.focus();
  await page.keyboard.press('ArrowDown');
  const menu = page.getByRole('menu', { name: `Actions for ${email}` });
  const items = menu.getByRole('menuitem');
  await expect(items).toHaveText(['Permissions', 'Devices', 'Recover', 'Move', 'Offboard…', 'Suspend']);
  await expect(items.first()).toBeFocused();
  await shot(page, 'dense-row-menu');
  await page.keyboard.press('ArrowUp');
  await expect(items.last()).toBeFocused();
  await page.keyboard.press('Escape');
  await expect(menu).toHaveCount(0);
  await expect(button).toBeFocused();
  await page.keyboard.press('Enter');
  await expect(items.first()).toBeFocused();
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('ArrowDown');
  await expect(items.nth(3)).toHaveText('Move');
  await page.keyboard.press('Enter');
  const dialog = page.getByRole('dialog', { name: 'Move account' });
  // Escape once the dialog holds the focus, that is once it listens for it.
  await expect(dialog.getByLabel('Destination tenant')).toBeFocused();
  await page.keyboard.press('Escape');
  await expect(dialog).toHaveCount(0);
  await expect(button).toBeFocused();
});

test('Tenants: one line a row as well', async ({ page, servers }) => {
  await signIn(page, servers, { tab: 'Tenants' });
  const heights = await page.locator('tbody tr[data-tenant]').evaluateAll((rows) => rows.map((r) => r.clientHeight));
  expect(heights.length).toBeGreaterThan(4);
  for (const h of heights) expect(h).toBeLessThan(56);
});

test('Devices dialog: the Approve button whole beside its device', async ({ page, servers }) => {
  await page.emulateMedia({ reducedMotion: 'reduce' });
  await signIn(page, servers, { tab: 'Users' });
  await row(page, 'alice.nguyen@acme.test').getByRole('button', { name: 'Devices (1 waiting)' }).click();
  const dialog = page.getByRole('dialog', { name: 'Devices' });
  const approve = dialog.getByRole('button', { name: 'Approve' });
  await expect(approve).toBeVisible();
  await shot(page, 'dense-devices');
  const [panel, button] = [(await dialog.boundingBox())!, (await approve.boundingBox())!];
  expect(button.x).toBeGreaterThanOrEqual(panel.x);
  expect(button.x + button.width).toBeLessThanOrEqual(panel.x + panel.width);
});

test('notices: at most three, a repeat counted, an error kept until dismissed', async ({ page, servers }) => {
  await page.emulateMedia({ reducedMotion: 'reduce' });
  await signIn(page, servers, { tab: 'Users' });
  const refresh = page.getByRole('button', { name: 'Refresh', exact: true });
  await page.route('**/ipc/list_users', (route) =>
    route.fulfill({ status: 200, body: '{"err":"the server is unreachable"}' }),
  );
  for (let i = 0; i < 3; i += 1) {
    await refresh.click();
    await waitForRefresh(page);
  }
  await page.unrouteAll();
  await row(page, 'ben.carter@acme.test').getByRole('combobox').selectOption({ label: 'Admin' });
  await row(page, 'chloe.dubois@acme.test').getByRole('combobox').selectOption({ label: 'Admin' });
  await row(page, 'daniel.okafor@acme.test').getByRole('combobox').selectOption({ label: 'Admin' });
  const toasts = page.locator('.toast');
  await expect(toasts.last()).toHaveText('daniel.okafor@acme.test is now Admin');
  await shot(page, 'dense-toasts');
  await expect(toasts).toHaveCount(3);
  await expect(toasts).toHaveText([
    'ben.carter@acme.test is now Admin',
    'chloe.dubois@acme.test is now Admin',
    'daniel.okafor@acme.test is now Admin',
  ]);
  // Information goes by itself; the error, pushed out above, comes back once more and stays.
  await expect(toasts).toHaveCount(0, { timeout: 10_000 });
  await page.route('**/ipc/list_users', (route) =>
    route.fulfill({ status: 200, body: '{"err":"the server is unreachable"}' }),
  );
  await refresh.click();
  await refresh.click();
  await expect(toasts).toHaveText(['the server is unreachable ×2']);
  await page.waitForTimeout(4000);
  await expect(toasts).toHaveCount(1);
  await page.getByRole('button', { name: 'Dismiss: the server is unreachable' }).click();
  await expect(toasts).toHaveCount(0);
});
