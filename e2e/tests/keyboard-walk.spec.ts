// The main flows by keyboard alone: sign in, share a folder, approve a device, export the
// activity. Every Tab must land on something new with a visible focus, and never get stuck.
import type { Download, Locator, Page } from '@playwright/test';
import { readFileSync } from 'node:fs';
import { test, expect, waitForConsole, DEMO_ADMIN_EMAIL, DEMO_PASSWORD } from '../support/servers';

/** Why the focused element shows no focus, or null when it does. */
function focusProblem(page: Page): Promise<string | null> {
  return page.evaluate(() => {
    const el = document.activeElement as HTMLElement | null;
    if (!el || el === document.body) return 'focus is on no element';
    // A dialog takes focus itself when it has nothing to type in; Tab then moves into it.
    if (el.getAttribute('role') === 'dialog') return null;
    const style = getComputedStyle(el);
    const outline = style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) > 0;
    const ring = style.boxShadow !== 'none';
    if (!outline && !ring) return `no focus indicator on ${el.outerHTML.slice(0, 120)}`;
    const box = el.getBoundingClientRect();
    if (box.width === 0 || box.height === 0) return `focus on a hidden element ${el.outerHTML.slice(0, 120)}`;
    return null;
  });
}

const isFocused = (target: Locator) => target.evaluate((el) => el === document.activeElement);

/** Presses Tab (Shift+Tab with `back`) until `target` has focus, checking every stop on the way. */
async function tabTo(page: Page, target: Locator, max = 120, back = false): Promise<void> {
  let previous = '';
  for (let step = 0; step < max; step++) {
    if (await isFocused(target)) return;
    await page.keyboard.press(back ? 'Shift+Tab' : 'Tab');
    expect(await focusProblem(page)).toBeNull();
    const current = await page.evaluate(() => {
      const el = document.activeElement;
      return el ? `${el.tagName}#${el.id}.${el.className}:${el.textContent?.slice(0, 40)}` : '';
    });
    // A trap keeps focus where it was.
    expect(current, 'Tab moved focus').not.toBe(previous);
    previous = current;
  }
  throw new Error(`Tab did not reach the target in ${max} steps`);
}

/** Moves through the console's tabs with the arrow keys, as the tab list expects. */
async function arrowToTab(page: Page, label: string): Promise<void> {
  const selected = page.getByRole('tab', { selected: true });
  await tabTo(page, selected, 250, true);
  const target = page.getByRole('tab', { name: label, exact: true });
  for (let i = 0; i < 8 && !(await isFocused(target)); i++) {
    await page.keyboard.press('ArrowRight');
    expect(await focusProblem(page)).toBeNull();
  }
  await expect(target).toHaveAttribute('aria-selected', 'true');
}

test('sign-in, a folder share, a device approval and an export by keyboard alone', async ({ page, servers }) => {
  test.setTimeout(300_000);
  await page.emulateMedia({ reducedMotion: 'reduce' });
  await page.goto(servers.webUrl);

  // Sign in.
  await tabTo(page, page.getByLabel('Server', { exact: true }));
  await page.keyboard.type(servers.devUrl);
  await tabTo(page, page.getByLabel('Admin email', { exact: true }));
  await page.keyboard.type(DEMO_ADMIN_EMAIL);
  await tabTo(page, page.getByLabel('Master password', { exact: true }));
  await page.keyboard.type(DEMO_PASSWORD);
  await page.keyboard.press('Enter');
  await waitForConsole(page);

  // Share Marketing with Maya as a reader: open the card, pick her in the member picker.
  // The console opens on the Overview with nothing focused; Tab forward reaches the tab list.
  await tabTo(page, page.getByRole('tab', { selected: true }));
  await arrowToTab(page, 'Shared folders');
  const marketing = page.locator('.card').filter({ hasText: 'Marketing' }).first();
  const head = marketing.locator('.card-head');
  await tabTo(page, head);
  await page.keyboard.press('Enter');
  await expect(head).toHaveAttribute('aria-expanded', 'true');
  const picker = marketing.getByPlaceholder(/search by email/);
  await tabTo(page, picker);
  await page.keyboard.type('maya');
  await expect(marketing.getByRole('option', { name: 'maya.cohen@acme.test' })).toBeVisible();
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Enter');
  await expect(page.locator('.toasts')).toContainText('Granted maya.cohen@acme.test');
  await expect(marketing.getByRole('cell', { name: 'maya.cohen@acme.test' })).toBeVisible();

  // Approve Alice's waiting device.
  await arrowToTab(page, 'Users');
  const devices = page.locator('tr[data-user="alice.nguyen@acme.test"]').getByRole('button', {
    name: 'Devices (1 waiting)',
  });
  await tabTo(page, devices, 250);
  await page.keyboard.press('Enter');
  const dialog = page.getByRole('dialog', { name: 'Devices' });
  await expect(dialog).toBeVisible();
  const approve = dialog.getByRole('button', { name: 'Approve' });
  await tabTo(page, approve);
  await page.keyboard.press('Enter');
  await expect(page.locator('.toasts')).toContainText('Device approved');
  await expect(dialog.getByRole('row', { name: /Alice's MacBook Air/ })).toContainText('approved');
  // Focus stays in the dialog and Escape leaves it, back on the button that opened it.
  expect(await dialog.evaluate((el) => el.contains(document.activeElement))).toBe(true);
  await page.keyboard.press('Escape');
  await expect(dialog).toHaveCount(0);
  await expect(devices).toBeFocused();

  // Export the activity as JSON Lines.
  await arrowToTab(page, 'Activity');
  const open = page.getByRole('button', { name: 'Export…' });
  await tabTo(page, open);
  await page.keyboard.press('Enter');
  const exportDialog = page.getByRole('dialog', { name: 'Export activity' });
  await expect(exportDialog).toBeVisible();
  const csv = exportDialog.getByLabel(/^CSV/);
  await tabTo(page, csv);
  await page.keyboard.press('ArrowDown');
  await expect(exportDialog.getByLabel(/^JSON Lines \(/)).toBeChecked();
  await tabTo(page, exportDialog.getByRole('button', { name: 'Export', exact: true }));
  const downloaded: Promise<Download> = page.waitForEvent('download');
  await page.keyboard.press('Enter');
  const download = await downloaded;
  expect(download.suggestedFilename()).toMatch(/\.jsonl$/);
  const lines = readFileSync(await download.path(), 'utf8')
    .trim()
    .split('\n');
  expect(lines.length).toBeGreaterThan(0);
  expect(() => lines.map((l) => JSON.parse(l) as unknown)).not.toThrow();
});
