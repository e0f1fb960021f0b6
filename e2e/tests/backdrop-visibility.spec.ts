// The backdrop stops asking for frames while the page is hidden or the desktop shell reports
// its window out of sight, and goes on once it is seen again.
import { test, expect } from '../support/servers';
import type { Page } from '@playwright/test';

const framesSeen = (page: Page) => page.evaluate(() => (window as unknown as { framesSeen: number }).framesSeen);

async function expectFramesGoOn(page: Page) {
  const before = await framesSeen(page);
  await expect.poll(() => framesSeen(page)).toBeGreaterThan(before + 10);
}

async function expectFramesStopped(page: Page) {
  // A frame already asked for may still come; after that, none for a second.
  await page.waitForTimeout(300);
  const before = await framesSeen(page);
  await page.waitForTimeout(1000);
  expect(await framesSeen(page)).toBe(before);
}

test('the backdrop draws only while its window can be seen', async ({ page, servers }) => {
  // Counts animation frames: at idle on the sign-in screen only the backdrop asks for them.
  await page.addInitScript(() => {
    const counted = window as unknown as { framesSeen: number };
    counted.framesSeen = 0;
    const ask = window.requestAnimationFrame.bind(window);
    window.requestAnimationFrame = (fn) =>
      ask((t) => {
        counted.framesSeen++;
        fn(t);
      });
  });
  await page.goto(servers.webUrl);
  await expect(page.locator('canvas.backdrop')).toHaveCSS('opacity', '1');
  await expectFramesGoOn(page);

  const shellSays = (detail: string) =>
    page.evaluate((d) => window.dispatchEvent(new CustomEvent('quillet-window-visibility', { detail: d })), detail);
  await shellSays('hidden');
  await expectFramesStopped(page);
  await shellSays('visible');
  await expectFramesGoOn(page);

  const setHidden = (hidden: boolean) =>
    page.evaluate((h) => {
      Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => (h ? 'hidden' : 'visible') });
      document.dispatchEvent(new Event('visibilitychange'));
    }, hidden);
  await setHidden(true);
  await expectFramesStopped(page);
  // Still hidden for the document: the shell's "visible" alone does not restart it.
  await shellSays('visible');
  await expectFramesStopped(page);
  await setHidden(false);
  await expectFramesGoOn(page);
});
