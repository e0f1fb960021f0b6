// The console locks itself: on request, after idle time (the page's clock controlled here), and
// opens again with the master password on the same view.
import type { Page } from '@playwright/test';
import { test, expect, signIn, openTab, DEMO_PASSWORD, DEMO_ADMIN_EMAIL } from '../support/servers';

const LOCKED = 'locked; enter your master password to unlock';
const unlockScreen = (page: Page) => page.locator('main.unlock-screen');

// Where keyboard focus lands over many presses of Tab: nothing may be inside the hidden console.
async function focusStops(page: Page, presses: number): Promise<string[]> {
  const stops: string[] = [];
  for (let i = 0; i < presses; i++) {
    await page.keyboard.press('Tab');
    stops.push(
      await page.evaluate(() => {
        const active = document.activeElement;
        if (!active || active === document.body) return 'body';
        return active.closest('.console') ? `console:${active.outerHTML.slice(0, 60)}` : 'unlock';
      }),
    );
  }
  return stops;
}

test('Lock now hides the console and the master password opens it on the same view', async ({ page, servers }) => {
  await signIn(page, servers, { tab: 'Users' });
  const row = page.locator('tr[data-user="emma.schmidt@acme.test"]');
  await row.getByRole('checkbox').check();
  const pane = page.locator('#console-view .pane').first();
  await pane.evaluate((el) => el.scrollTo({ top: 120 }));
  const scrolled = await pane.evaluate((el) => el.scrollTop);
  expect(scrolled).toBeGreaterThan(0);

  await page.getByRole('button', { name: 'Lock now' }).click();
  await expect(unlockScreen(page).getByRole('heading', { name: 'Console locked' })).toBeVisible();
  await expect(page.getByLabel('Master password')).toBeFocused();
  await expect(unlockScreen(page)).toContainText(DEMO_ADMIN_EMAIL);
  await expect(unlockScreen(page)).toContainText(servers.devUrl.replace(/^https?:\/\//, ''));
  // Nothing of the console is drawn, in the accessibility tree or reachable by keyboard.
  await expect(page.locator('.console')).toBeHidden();
  await expect(page.getByText('emma.schmidt@acme.test').first()).toBeHidden();
  await expect(page.getByRole('tab')).toHaveCount(0);
  expect((await focusStops(page, 8)).filter((s) => s.startsWith('console'))).toEqual([]);
  // Shortcuts and the palette wait too.
  await page.keyboard.press('Control+k');
  await expect(page.getByRole('dialog')).toHaveCount(0);
  // The back end refuses too.
  await expect(servers.ipc('list_users')).rejects.toThrow(LOCKED);
  expect(await servers.ipc<{ locked: boolean }>('admin_status')).toMatchObject({ locked: true });

  const password = page.getByLabel('Master password');
  await password.fill('not the password');
  await page.getByRole('button', { name: 'Unlock' }).click();
  await expect(unlockScreen(page)).toContainText('wrong master password');
  await expect(password).toHaveValue('');

  await password.fill(DEMO_PASSWORD);
  await page.getByRole('button', { name: 'Unlock' }).click();
  await expect(unlockScreen(page)).toHaveCount(0);
  await expect(page.getByRole('tab', { name: 'Users' })).toHaveAttribute('aria-selected', 'true');
  await expect(row.getByRole('checkbox')).toBeChecked();
  expect(await pane.evaluate((el) => el.scrollTop)).toBe(scrolled);
  expect(await servers.ipc<unknown[]>('list_users')).not.toHaveLength(0);

  // The shortcut and the palette lock as well.
  await page.locator('body').click({ position: { x: 5, y: 5 } });
  await page.keyboard.press('l');
  await expect(unlockScreen(page)).toBeVisible();
  // Every lock, not only the document's first, puts the caret in the password field.
  await expect(page.getByLabel('Master password')).toBeFocused();
  await page.keyboard.type(DEMO_PASSWORD);
  await page.keyboard.press('Enter');
  await expect(unlockScreen(page)).toHaveCount(0);
  await page.keyboard.press('Control+k');
  await page.keyboard.type('lock now');
  await page.getByRole('option', { name: /Lock now/ }).click();
  await expect(unlockScreen(page)).toBeVisible();
  await expect(page.getByLabel('Master password')).toBeFocused();
});

test('an idle console counts down its last minute, then locks', async ({ page, servers }) => {
  await page.emulateMedia({ reducedMotion: 'reduce' });
  await page.clock.install();
  await signIn(page, servers);
  await openTab(page, 'Groups');
  await expect(page.locator('.lock-countdown')).toHaveCount(0);
  // The clicks above are reported once the report interval has passed; the deadline starts there.
  const reported = page.waitForResponse('**/ipc/console_activity');
  await page.clock.fastForward('00:11');
  await reported;
  await page.clock.fastForward('14:20');
  await expect(page.locator('.lock-countdown')).toHaveText(/^Locks in \d+ s$/);
  await page.clock.fastForward('00:45');
  await expect(unlockScreen(page)).toBeVisible();
  expect(await servers.ipc<{ locked: boolean }>('admin_status')).toMatchObject({ locked: true });
  await page.getByLabel('Master password').fill(DEMO_PASSWORD);
  await page.getByRole('button', { name: 'Unlock' }).click();
  await expect(page.getByRole('tab', { name: 'Groups' })).toHaveAttribute('aria-selected', 'true');
});

test("the console's own setting shortens the idle time, and Sign out leaves the lock", async ({ page, servers }) => {
  await page.emulateMedia({ reducedMotion: 'reduce' });
  await page.clock.install();
  await signIn(page, servers, { tab: 'Policies' });
  const setting = page.getByLabel('This console locks after');
  await expect(setting).toHaveValue('15');
  const chosen = page.waitForResponse('**/ipc/set_auto_lock');
  await setting.selectOption('2');
  await chosen;
  await expect(page.locator('.toast')).toContainText('This console now locks after 2 minutes without input');
  expect(await servers.ipc<{ autoLock: { minutes: number } }>('admin_status')).toMatchObject({
    autoLock: { minutes: 2, setting: 2 },
  });
  // The choice was the last input; once it is reported the two minutes run from there.
  const reported = page.waitForResponse('**/ipc/console_activity');
  await page.clock.fastForward('00:11');
  await reported;
  await page.clock.fastForward('01:30');
  await expect(page.locator('.lock-countdown')).toHaveText(/^Locks in \d+ s$/);
  await page.clock.fastForward('00:45');
  await expect(unlockScreen(page)).toBeVisible();
  await unlockScreen(page).getByRole('button', { name: 'Sign out' }).click();
  await expect(page.getByRole('button', { name: 'Sign in', exact: true })).toBeVisible();
  expect(await servers.ipc<{ signedIn: boolean }>('admin_status')).toMatchObject({ signedIn: false });
});

test('a lock in one tab of the browser console covers its other tabs', async ({ page, servers, context }) => {
  await signIn(page, servers, { tab: 'Groups' });
  const other = await context.newPage();
  await other.goto(servers.webUrl);
  await expect(other.getByRole('tab', { name: 'Overview' })).toBeVisible();
  await page.getByRole('button', { name: 'Lock now' }).click();
  await expect(unlockScreen(page)).toBeVisible();
  await expect(unlockScreen(other)).toBeVisible();
  await expect(other.getByRole('tab')).toHaveCount(0);
  // Either tab opens it; the other then finds it open already.
  await other.getByLabel('Master password').fill(DEMO_PASSWORD);
  await other.getByRole('button', { name: 'Unlock' }).click();
  await expect(other.getByRole('tab', { name: 'Overview' })).toHaveAttribute('aria-selected', 'true');
  await expect(unlockScreen(page)).toBeVisible();
  await page.getByLabel('Master password').fill(DEMO_PASSWORD);
  await page.getByRole('button', { name: 'Unlock' }).click();
  await expect(page.getByRole('tab', { name: 'Groups' })).toHaveAttribute('aria-selected', 'true');
});

test('a policy saved in this console shortens its own idle time at once', async ({ page, servers }) => {
  await page.emulateMedia({ reducedMotion: 'reduce' });
  await page.clock.install();
  await signIn(page, servers, { tab: 'Policies' });
  await expect(page.getByLabel('This console locks after')).toHaveValue('15');
  await page.getByLabel('Maximum auto-lock delay (minutes, 0 = no limit)').fill('1');
  const followed = page.waitForResponse('**/ipc/console_activity');
  await page.getByRole('button', { name: 'Save policies' }).click();
  await followed;
  await expect(page.getByLabel('This console locks after')).toHaveValue('1');
  expect(await servers.ipc<{ autoLock: { minutes: number } }>('admin_status')).toMatchObject({
    autoLock: { minutes: 1, policy: 1 },
  });
  await expect(page.locator('.lock-countdown')).toHaveText(/^Locks in \d+ s$/);
  await page.clock.fastForward('01:05');
  await expect(unlockScreen(page)).toBeVisible();
});
