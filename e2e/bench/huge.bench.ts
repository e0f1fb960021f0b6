// Console figures against the dev server's huge seed (10 000 organisations; 80 001 people in
// the one signed in to, 100 000 in all, 10 000 folders): sign-in to the first page of Users,
// and the page's own work for a search keystroke, a sort, the palette's results and the
// Overview's cards, with the backdrop animated and with it still.
import { expect, type Page } from '@playwright/test';
import { frameFigure, inputTimings, measureBothBackdrops, median, ms, seededTest, type Timing } from './page-timing';
import { recordKeystrokes, refreshTimes, sortClicks } from './measures';
import { DEMO_ADMIN_EMAIL, DEMO_PASSWORD, fillSignIn, listSizes, openTab, type Servers } from '../support/servers';
import { record } from './bench-table';

const test = seededTest('huge');

interface SignInTiming {
  /** From the press of "Sign in" to the console's tabs shown. */
  console: number;
  /** From the press to the last byte of the page's list_users answer. */
  listUsers: number;
  /** From the press to the frame after the Users table's first page is drawn. */
  table: number;
}

// The plain client's list_users: an HTTP POST with the console's token, to the last byte read.
async function plainListUsers(servers: Servers): Promise<number> {
  const start = performance.now();
  const res = await fetch(`${servers.webOrigin}/ipc/list_users`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', 'X-Quillet-Token': servers.token },
    body: '{}',
  });
  const body = await res.text();
  const took = performance.now() - start;
  expect(res.status).toBe(200);
  expect(body.length).toBeGreaterThan(1_000_000);
  return took;
}

/**
 * Signs out, reopens the console and signs in again, timed in the page: from the press of
 * "Sign in", the Users tab is chosen the moment the console shows it, and the clock stops at
 * the frame after the table's first page of accounts is drawn.
 */
async function timedSignIn(page: Page, servers: Servers): Promise<SignInTiming> {
  await page.getByRole('button', { name: 'Sign out', exact: true }).click();
  await page.goto(servers.webUrl);
  await fillSignIn(page, { server: servers.devUrl, email: DEMO_ADMIN_EMAIL, password: DEMO_PASSWORD });
  const submit = page.getByRole('button', { name: 'Sign in', exact: true });
  await page.evaluate(() => {
    const w = window as unknown as { __signIn?: Promise<SignInTiming> };
    performance.clearResourceTimings();
    w.__signIn = new Promise((resolve) => {
      let start = 0;
      let shown = 0;
      let clicks = 0;
      document.addEventListener('click', (e) => (start = start || e.timeStamp), { capture: true });
      const observer = new MutationObserver(() => {
        if (!start) return;
        const tab = document.getElementById('tab-users');
        if (!tab) return;
        if (!shown) shown = performance.now() - start;
        // The console opens on the Overview once it has drawn itself: choose Users again then.
        if (tab.getAttribute('aria-selected') !== 'true') {
          if (clicks < 5) tab.click();
          clicks += 1;
          return;
        }
        if (!document.querySelector('#console-view tbody tr[data-user]')) return;
        observer.disconnect();
        requestAnimationFrame(() => {
          const table = performance.now() - start;
          const answer = performance.getEntriesByType('resource').find((e) => e.name.endsWith('/ipc/list_users')) as
            PerformanceResourceTiming | undefined;
          resolve({ console: shown, listUsers: answer ? answer.responseEnd - start : NaN, table });
        });
      });
      observer.observe(document.body, {
        childList: true,
        subtree: true,
        attributes: true,
        attributeFilter: ['aria-selected'],
      });
    });
  });
  await submit.click();
  const timing = await page.evaluate(() => (window as unknown as { __signIn: Promise<SignInTiming> }).__signIn);
  await expect(page.locator('#console-view tbody tr[data-user]')).toHaveCount(10);
  await expect(page.getByRole('button', { name: 'Refresh', exact: true })).toBeEnabled({ timeout: 120_000 });
  return timing;
}

// The page's own work from Ctrl+K (a key event dispatched in the page, so no input routing) to
// the palette's dialog with its first results in the page, and to the next frame.
async function paletteOpenWork(page: Page, rounds: number): Promise<Timing[]> {
  const input = '[role="dialog"] [role="combobox"]';
  const out: Timing[] = [];
  for (let i = 0; i < rounds; i += 1) {
    out.push(
      await page.evaluate(
        (selector) =>
          new Promise<Timing>((resolve) => {
            const observer = new MutationObserver(() => {
              if (!document.querySelector(selector)) return;
              observer.disconnect();
              const dom = performance.now() - start;
              requestAnimationFrame(() => resolve({ dom, frame: performance.now() - start }));
            });
            observer.observe(document.body, { childList: true, subtree: true });
            const start = performance.now();
            document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'k', ctrlKey: true, bubbles: true }));
          }),
        input,
      ),
    );
    await expect(page.locator(input)).toBeFocused();
    await page.keyboard.press('Escape');
    await expect(page.locator(input)).toHaveCount(0);
  }
  return out;
}

// The palette's own work per query, each word alternating with the word and a "q".
async function paletteWork(page: Page): Promise<Timing[]> {
  const input = '[role="dialog"] [role="combobox"]';
  await page.keyboard.press('Control+k');
  await expect(page.locator(input)).toBeFocused();
  const words = ['e', 'user42', 'division 7', 'usr9t'];
  const texts = words.flatMap((word) => Array.from({ length: 8 }, (_, i) => (i % 2 === 0 ? word : `${word}q`)));
  const out = await inputTimings(page, { selector: input, root: '.dialog-body', texts, pauseMs: 30 });
  await page.keyboard.press('Escape');
  await expect(page.locator(input)).toHaveCount(0);
  return out;
}

async function measure(page: Page, servers: Servers): Promise<string[]> {
  const still = await page.evaluate(() => matchMedia('(prefers-reduced-motion: reduce)').matches);
  const backdrop = still ? 'still' : 'animated';

  // Sign-in, next to the plain client's list_users measured just before and after.
  const signIns: SignInTiming[] = [];
  const plain: number[] = [];
  for (let i = 0; i < 3; i += 1) {
    plain.push(await plainListUsers(servers));
    signIns.push(await timedSignIn(page, servers));
  }
  plain.push(await plainListUsers(servers));
  const signIn = median(signIns.map((s) => s.table));
  const anchor = median(plain);
  // From the press of Sign in, Users chosen as soon as the console shows, to the frame after
  // the table's first rows.
  record({
    figure: `sign-in to Users' first page painted, huge seed, backdrop ${backdrop}`,
    measured: ms(signIn),
    anchor: `plain client list_users ${ms(anchor)}`,
    ratio: signIn / anchor,
    goal: '<= 2 s',
    met: signIn <= 2000,
  });

  // The Users view is open after the sign-in.
  await page.waitForTimeout(500);
  const search = 'input[aria-label="Search users"]';
  const texts = Array.from({ length: 30 }, (_, i) => (i % 2 === 0 ? 'userq' : 'user'));
  const keys = await inputTimings(page, { selector: search, root: '.pane', texts, pauseMs: 50 });
  recordKeystrokes('huge', backdrop, keys);
  await page.locator(search).fill('');
  const sorts = await sortClicks(page, 'Email', 3, false);
  frameFigure(
    `Users sort page work, huge seed, backdrop ${backdrop}`,
    sorts.map((t) => t.dom),
  );

  const opens = await paletteOpenWork(page, 7);
  frameFigure(
    `palette opened (Ctrl+K to its dialog and first results) page work, huge seed, backdrop ${backdrop}`,
    opens.map((t) => t.dom),
  );
  const palette = await paletteWork(page);
  frameFigure(
    `palette results page work, huge seed, backdrop ${backdrop}`,
    palette.map((t) => t.dom),
  );

  await openTab(page, 'Overview');
  await expect(page.locator('.attention-count[data-count=""]')).toHaveCount(0, { timeout: 60_000 });
  await page.evaluate(() => performance.clearMeasures('overview-cards'));
  const refreshes = await refreshTimes(page, 3);
  const cards = await page.evaluate(() => performance.getEntriesByName('overview-cards').map((e) => e.duration));
  frameFigure(`overview cards computed, huge seed, backdrop ${backdrop}`, cards);

  return [
    `sign-in: median ${ms(signIn)} to the Users table painted (console shown at ${ms(median(signIns.map((s) => s.console)))}, the page's list_users answered at ${ms(median(signIns.map((s) => s.listUsers)))}); plain client list_users ${ms(anchor)} (${signIns.length} sign-ins)`,
    `users search, page work per keystroke: median ${ms(median(keys.map((t) => t.dom)))} to the updated table, ${ms(median(keys.map((t) => t.frame)))} to the next frame`,
    `users sort by e-mail, page work per click: median ${ms(median(sorts.map((t) => t.dom)))}, slowest ${ms(Math.max(...sorts.map((t) => t.dom)))} (${sorts.length} clicks)`,
    `palette, page work from Ctrl+K to the dialog: median ${ms(median(opens.map((t) => t.dom)))}, ${ms(median(opens.map((t) => t.frame)))} to the next frame`,
    `palette, page work per query: median ${ms(median(palette.map((t) => t.dom)))}, slowest ${ms(Math.max(...palette.map((t) => t.dom)))}`,
    `overview cards: median ${ms(median(cards))} (${cards.length} list changes); full refresh median ${ms(median(refreshes.map((r) => r.total)))}`,
  ];
}

test('console at the huge seed', async ({ browser, page, servers }) => {
  // A first sign-in, untimed: the timed ones start from the console signed out.
  await page.goto(servers.webUrl);
  await fillSignIn(page, { server: servers.devUrl, email: DEMO_ADMIN_EMAIL, password: DEMO_PASSWORD });
  await page.getByRole('button', { name: 'Sign in', exact: true }).click();
  await expect(page.getByRole('button', { name: 'Refresh', exact: true })).toBeEnabled({ timeout: 180_000 });
  const { tenants, users, folders } = await listSizes(servers);
  console.log(`lists: ${tenants} organisations, ${users} users and ${folders} folders in the active organisation`);
  await measureBothBackdrops(browser, page, servers, (p) => measure(p, servers));
});
