// The console at 200 % zoom in its smallest window, and under forced colours.
import type { Page } from '@playwright/test';
import { test, expect, signIn, openTab, CONSOLE_TABS } from '../support/servers';

/** Controls that stick out of the window sideways, where the page cannot scroll to them. */
function cutOff(page: Page): Promise<string[]> {
  return page.evaluate(() => {
    const width = document.documentElement.clientWidth;
    const out: string[] = [];
    for (const el of document.querySelectorAll<HTMLElement>('.console-header button, .console-header select')) {
      const box = el.getBoundingClientRect();
      if (box.left < 0 || box.right > width + 0.5)
        out.push(`${el.textContent?.trim() || el.getAttribute('aria-label')}`);
    }
    const view = document.querySelector<HTMLElement>('.pane');
    if (view && view.getBoundingClientRect().right > width + 0.5) out.push('the view');
    return out;
  });
}

test('at 200 % zoom in the smallest window every tab and header control stays in reach', async ({ page, servers }) => {
  // The window's smallest size, 1100 × 600, seen at 200 %.
  await page.setViewportSize({ width: 550, height: 300 });
  await page.emulateMedia({ reducedMotion: 'reduce' });
  await signIn(page, servers);
  for (const tab of CONSOLE_TABS) {
    await openTab(page, tab);
    expect(await cutOff(page), tab).toEqual([]);
    await expect(page.getByRole('tabpanel').getByRole('heading').first()).toBeInViewport();
  }
  // A dialog fits the window, its actions in reach by scrolling inside it.
  await page.getByRole('button', { name: 'Export…' }).click();
  const dialog = page.getByRole('dialog', { name: 'Export activity' });
  const box = (await dialog.boundingBox())!;
  expect(box.x).toBeGreaterThanOrEqual(0);
  expect(box.x + box.width).toBeLessThanOrEqual(550);
  expect(box.y + box.height).toBeLessThanOrEqual(300);
  await dialog.getByRole('button', { name: 'Export', exact: true }).scrollIntoViewIfNeeded();
  await expect(dialog.getByRole('button', { name: 'Export', exact: true })).toBeInViewport();
});

test('forced colours keep the chosen tab and the borderless buttons visible', async ({ page, servers }) => {
  await page.emulateMedia({ forcedColors: 'active', reducedMotion: 'reduce' });
  await signIn(page, servers, { tab: 'Users' });
  const underline = (name: string) =>
    page
      .getByRole('tab', { name, exact: true })
      .evaluate((el) => [getComputedStyle(el).borderBottomColor, getComputedStyle(el).borderBottomWidth]);
  const [chosen, width] = await underline('Users');
  const [other] = await underline('Groups');
  expect(width).toBe('2px');
  expect(chosen).not.toBe(other);
  // A ghost button's edge, transparent in the theme, is drawn in the system's colour.
  const edge = await page
    .getByRole('button', { name: 'Sign out', exact: true })
    .evaluate((el) => getComputedStyle(el).borderTopColor);
  expect(edge).not.toBe('rgba(0, 0, 0, 0)');
  // The backdrop is not drawn over the system's colours.
  await expect(page.locator('canvas.backdrop')).toBeHidden();
});
