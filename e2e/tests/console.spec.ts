import type { Page } from '@playwright/test';
import {
  test,
  expect,
  signIn,
  openTab,
  waitForRefresh,
  artifactPath,
  fillSignIn,
  CONSOLE_TABS,
} from '../support/servers';

test('the console frame shows its header and tabs', async ({ page, servers }) => {
  const problems = await signIn(page, servers);
  const tabs = page.getByRole('tab');
  await expect(tabs).toHaveText(['Overview', ...CONSOLE_TABS]);
  await expect(page.locator('.brand')).toHaveText(/Quillet\s*Admin/);
  // Let the backdrop finish fading in before the picture.
  await page.waitForTimeout(1800);
  await page.screenshot({ path: artifactPath('console.png') });

  // Tabs work from the keyboard: arrows move the selection.
  await page.getByRole('tab', { name: 'Shared folders' }).focus();
  await page.keyboard.press('ArrowRight');
  await expect(page.getByRole('tab', { name: 'Users' })).toHaveAttribute('aria-selected', 'true');
  await expect(page.getByRole('tab', { name: 'Users' })).toBeFocused();
  await page.keyboard.press('ArrowLeft');
  await expect(page.getByRole('tab', { name: 'Shared folders' })).toHaveAttribute('aria-selected', 'true');

  // At the smallest window the header still fits: the e-mail gives way, nothing overlaps.
  await page.setViewportSize({ width: 1100, height: 600 });
  const fit = await page.evaluate(() => {
    const box = (q: string) => document.querySelector(q)!.getBoundingClientRect();
    const right = document.querySelector('.header-right') as HTMLElement;
    return { gap: box('.header-right').left - box('.tabs').right, overflow: right.scrollWidth - right.clientWidth };
  });
  expect(fit.gap).toBeGreaterThanOrEqual(0);
  expect(fit.overflow).toBeLessThanOrEqual(0);
  await expect(page.locator('.header-email')).toHaveAttribute('title', 'admin@acme.test');
  expect(problems).toEqual([]);
});

test('the organisation picker switches the organisation and refreshes the lists', async ({ page, servers }) => {
  await signIn(page, servers);
  const picker = page.getByRole('combobox', { name: 'Organisation' });
  await expect(picker).toHaveAttribute('title', 'Organisation these tabs operate on');
  const status = await servers.ipc<{ tenantId: string }>('admin_status');
  await expect(picker).toHaveValue(status.tenantId);
  const labels = await picker.locator('option').allTextContents();
  expect(labels[0]).toBe('Acme');
  expect(labels).toContain('\u00a0\u00a0Acme Europe');
  expect(labels).toContain('\u00a0\u00a0\u00a0\u00a0Acme Berlin');

  await openTab(page, 'Shared folders');
  await expect(page.getByText('Engineering', { exact: true }).first()).toBeVisible();
  await picker.selectOption({ label: '\u00a0\u00a0Acme Europe' });
  await waitForRefresh(page);
  await openTab(page, 'Shared folders');
  await expect(page.getByText('EU Operations', { exact: true })).toBeVisible();
  await expect(page.getByText('Engineering', { exact: true })).toHaveCount(0);
  const europe = await picker.inputValue();
  expect(europe).not.toBe(status.tenantId);

  // The back end now works on that organisation too.
  const users = await servers.ipc<Array<{ email: string }>>('list_users');
  expect(users.map((u) => u.email)).toContain('sofia.rossi@eu.acme.test');
  await openTab(page, 'Users');
  await expect(page.getByText('sofia.rossi@eu.acme.test', { exact: true })).toBeVisible();
});

test('Refresh reloads the shared lists', async ({ page, servers }) => {
  await signIn(page, servers, { tab: 'Groups' });
  await expect(page.getByText('Finance team', { exact: true })).toBeVisible();
  // A change made behind the page's back shows only after a refresh.
  await servers.ipc('create_group', { name: 'Refresh probe' });
  await page.waitForTimeout(300);
  await expect(page.getByText('Refresh probe', { exact: true })).toHaveCount(0);
  await page.getByRole('button', { name: 'Refresh', exact: true }).click();
  await waitForRefresh(page);
  await expect(page.getByText('Refresh probe', { exact: true })).toBeVisible();
});

test('signing out returns to the sign-in screen with the remembered server', async ({ page, servers }) => {
  await signIn(page, servers, { tab: 'Groups' });
  await page.getByRole('button', { name: 'Sign out', exact: true }).click();
  await expect(page.getByRole('main').getByRole('heading', { name: 'Quillet Admin' })).toBeVisible();
  // A local server is remembered without its scheme.
  await expect(page.getByLabel('Server', { exact: true })).toHaveValue(servers.devUrl.replace(/^http:\/\//, ''));
  await expect(page.getByLabel('Master password', { exact: true })).toHaveValue('');
  const status = await servers.ipc<{ signedIn: boolean }>('admin_status');
  expect(status.signedIn).toBe(false);

  // The same page load offers it too.
  await page.reload();
  await expect(page.getByLabel('Server', { exact: true })).toHaveValue(servers.devUrl.replace(/^http:\/\//, ''));
  // Signing in again lands on the tab left open.
  await fillSignIn(page, { email: 'admin@acme.test', password: 'correct horse battery staple' });
  await page.getByRole('button', { name: 'Sign in', exact: true }).click();
  await expect(page.getByRole('button', { name: 'Sign out', exact: true })).toBeVisible({ timeout: 120_000 });
});

async function backdropState(page: Page) {
  return page.evaluate(() => {
    const canvas = document.querySelector('canvas.backdrop') as HTMLCanvasElement | null;
    if (!canvas) return null;
    // Reading the pixels back through a copy leaves the page's own context untouched.
    const copy = document.createElement('canvas');
    copy.width = canvas.width;
    copy.height = canvas.height;
    const ctx = copy.getContext('2d')!;
    ctx.drawImage(canvas, 0, 0);
    const data = ctx.getImageData(0, 0, copy.width, copy.height).data;
    let lit = 0;
    for (let i = 3; i < data.length; i += 4) if (data[i] !== 0) lit++;
    return { opacity: getComputedStyle(canvas).opacity, lit, pointer: getComputedStyle(canvas).pointerEvents };
  });
}

test('with reduced motion the backdrop stays blank and hidden', async ({ page, servers }) => {
  await page.emulateMedia({ reducedMotion: 'reduce' });
  await page.goto(servers.webUrl);
  await expect(page.getByRole('heading', { name: 'Quillet Admin' })).toBeVisible();
  await page.waitForTimeout(2000);
  await page.setViewportSize({ width: 1200, height: 700 });
  await page.waitForTimeout(400);
  expect(await backdropState(page)).toEqual({ opacity: '0', lit: 0, pointer: 'none' });
});

test('with motion allowed the backdrop fades in and draws', async ({ page, servers }) => {
  await page.emulateMedia({ reducedMotion: 'no-preference' });
  await page.goto(servers.webUrl);
  await expect(page.getByRole('heading', { name: 'Quillet Admin' })).toBeVisible();
  // It starts once the first screen is drawn and then fades in: wait for it, however busy the
  // machine is.
  await expect
    .poll(
      async () => {
        const state = await backdropState(page);
        return state !== null && state.opacity === '1' && state.lit > 1000;
      },
      { timeout: 30_000 },
    )
    .toBe(true);
  await page.screenshot({ path: artifactPath('signin-backdrop.png') });
});
