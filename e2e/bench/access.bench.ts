// The Access view at the dev server's huge seed (80 001 people and their folders in the
// organisation signed in to): opening the tab, which builds the view's indexes once, and the
// page's own work to show one person's or one folder's access, against one frame.
import { expect, type Page } from '@playwright/test';
import { FRAME, frameFigure, inputTimings, median, ms, seededTest, type Timing } from './page-timing';
import { record } from './bench-table';
import { DEMO_ADMIN_EMAIL, DEMO_PASSWORD, fillSignIn, openTab, waitForConsole } from '../support/servers';

const test = seededTest('huge');

// From a press of the element matching `press` to the first drawing of `shown` under the pane.
function pressToShown(page: Page, press: string, shown: string): Promise<Timing> {
  return page.evaluate(
    ({ press, shown }) =>
      new Promise<{ dom: number; frame: number }>((resolve) => {
        const pane = document.querySelector('#console-view') ?? document.body;
        const observer = new MutationObserver(() => {
          if (!document.querySelector(shown)) return;
          observer.disconnect();
          const dom = performance.now() - start;
          requestAnimationFrame(() => resolve({ dom, frame: performance.now() - start }));
        });
        observer.observe(pane, { childList: true, subtree: true, attributes: true });
        const start = performance.now();
        (document.querySelector(press) as HTMLElement).click();
      }),
    { press, shown },
  );
}

// Each match of a search shown in turn: the picker's buttons, pressed one after another.
async function showEach(page: Page, label: string, query: string, detail: string): Promise<Timing[]> {
  await page.getByLabel(label, { exact: true }).fill(query);
  const names = await page.locator('.access-matches button').allTextContents();
  expect(names.length).toBeGreaterThan(3);
  const out: Timing[] = [];
  for (const name of names) {
    const escaped = name.replace(/"/g, '\\"');
    out.push(await pressToShown(page, `.access-matches button[data-name="${escaped}"]`, `[${detail}="${escaped}"]`));
    await page.waitForTimeout(50);
  }
  return out;
}

function figure(name: string, values: number[], frames = 1): void {
  frameFigure(name, values, frames);
  const m = median(values);
  console.log(`${name}: ${ms(m)} (${(m / FRAME).toFixed(2)} frames)`);
}

test('access view at the huge seed', async ({ browser, servers }) => {
  test.setTimeout(600_000);
  const context = await browser.newContext({ reducedMotion: 'reduce' });
  const page = await context.newPage();
  await page.goto(servers.webUrl);
  await fillSignIn(page, { server: servers.devUrl, email: DEMO_ADMIN_EMAIL, password: DEMO_PASSWORD });
  await page.getByRole('button', { name: 'Sign in', exact: true }).click();
  await waitForConsole(page);

  // The tab's first drawing builds the indexes of the loaded lists; leaving and coming back
  // finds them built.
  const opens: Timing[] = [];
  for (let i = 0; i < 3; i += 1) {
    await openTab(page, 'Overview');
    opens.push(await pressToShown(page, '#tab-access', '.access-picker'));
  }
  figure('Access tab opened, indexes built, huge seed', [opens[0].dom], 6);
  figure(
    'Access tab opened again, huge seed',
    opens.slice(1).map((t) => t.dom),
  );

  const keys = await inputTimings(page, {
    selector: 'input[aria-label="Find a person"]',
    root: '.access-picker',
    texts: Array.from({ length: 12 }, (_, i) => (i % 2 === 0 ? 'user1' : 'user12')),
    pauseMs: 50,
  });
  figure(
    'Access person search keystroke page work, huge seed',
    keys.map((t) => t.dom),
  );
  const people = await showEach(page, 'Find a person', 'user12', 'data-person');
  figure(
    'Access of one person shown, page work, huge seed',
    people.map((t) => t.dom),
  );

  // Everyone's access, 80 001 people: the whole export, and the longest the page is held still
  // while it is written (the slices between yields, then the file's text in one piece).
  await page.evaluate(() => {
    const w = window as unknown as { __longest: number };
    w.__longest = 0;
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) w.__longest = Math.max(w.__longest, e.duration);
    }).observe({ type: 'longtask' });
  });
  const began = Date.now();
  const download = page.waitForEvent('download', { timeout: 300_000 });
  await page.locator('.access-everyone').getByRole('button', { name: 'Export CSV' }).click();
  await download;
  const took = Date.now() - began;
  const longest = await page.evaluate(() => (window as unknown as { __longest: number }).__longest);
  record({
    figure: "everyone's access exported as CSV, huge seed",
    measured: ms(took),
    anchor: 'one frame 16.7 ms',
    goal: 'progress shown throughout',
  });
  figure("everyone's access export, longest task holding the page, huge seed", [longest], 6);
  console.log(`everyone's access exported in ${ms(took)}`);

  await page.getByRole('button', { name: 'By folder' }).click();
  const folders = await showEach(page, 'Find a folder', 'f', 'data-folder');
  figure(
    'Access to one folder shown, page work, huge seed',
    folders.map((t) => t.dom),
  );
  await context.close();
});
