// Scale figures of the console against the dev server's large seed (1 000 organisations;
// 8 000 people and 1 000 folders in the one signed in to): the time from a keystroke in a
// search box to the updated table, and the time for a full refresh of the shared lists to
// render, and the time from a header click to the sorted users table, with the animated
// backdrop and with it still.
import { expect, type Page } from '@playwright/test';
import { inputTimings, measureBothBackdrops, median, ms, percentile, test, type Timing } from './page-timing';
import { recordKeystrokes, refreshTimes, sortClicks, type Refresh } from './measures';
import { listSizes, openTab, signIn } from '../support/servers';
import { record } from './bench-table';

// Arms a one-shot measurement: from the next keydown in `inputSelector` to the first change
// under `.pane`, and to the animation frame after it.
async function armKeystroke(page: Page, inputSelector: string): Promise<void> {
  await page.evaluate((selector) => {
    const w = window as unknown as { __timing?: Promise<{ dom: number; frame: number }> };
    const input = document.querySelector(selector) as HTMLInputElement;
    const pane = document.querySelector('.pane') as HTMLElement;
    w.__timing = new Promise((resolve) => {
      let start = 0;
      input.addEventListener('keydown', (e) => (start = e.timeStamp), { once: true, capture: true });
      const observer = new MutationObserver(() => {
        if (!start) return;
        observer.disconnect();
        const dom = performance.now() - start;
        requestAnimationFrame(() => resolve({ dom, frame: performance.now() - start }));
      });
      observer.observe(pane, { childList: true, subtree: true, characterData: true });
    });
  }, inputSelector);
}

async function keystrokes(page: Page, inputSelector: string, word: string, rounds: number): Promise<Timing[]> {
  const input = page.locator(inputSelector);
  await input.fill(word);
  await input.focus();
  const out: Timing[] = [];
  for (let i = 0; i < rounds; i += 1) {
    // Alternate between no match and every match, so each key changes the table.
    for (const key of ['q', 'Backspace']) {
      await armKeystroke(page, inputSelector);
      await page.keyboard.press(key);
      out.push(await page.evaluate(() => (window as unknown as { __timing: Promise<Timing> }).__timing));
    }
  }
  return out;
}

// The page's own work for one keystroke, alternating no match and every match.
function renders(page: Page, selector: string, word: string, rounds: number): Promise<Timing[]> {
  const texts = Array.from({ length: rounds * 2 }, (_, i) => (i % 2 === 0 ? `${word}q` : word));
  return inputTimings(page, { selector, root: '.pane', texts, pauseMs: 50 });
}

function refreshLine(view: string, runs: Refresh[], goal: number): string {
  const total = median(runs.map((r) => r.total));
  const calls = median(runs.map((r) => r.calls));
  const work = median(runs.map((r) => r.page));
  return `full refresh on ${view}: median ${ms(total)} (goal under ${goal} ms; ${runs.length} runs); the five list calls ${ms(calls)} from the first sent to the last answered, then the page ${ms(work)} to the next frame`;
}

// The summary table's rows for one backdrop (make bench prints them at the end).
function recordFigures(
  backdrop: string,
  refreshGoal: number,
  runs: { cardWork: number[]; userRefresh: Refresh[]; userRenders: Timing[]; userSortWork: Timing[] },
): void {
  const frame = 16.7;
  const cards = median(runs.cardWork);
  record({
    figure: `overview cards computed, large seed, backdrop ${backdrop}`,
    measured: ms(cards),
    anchor: 'one frame 16.7 ms',
    ratio: cards / frame,
    goal: '<= 1 frame',
    met: cards <= frame,
  });
  const refresh = median(runs.userRefresh.map((r) => r.total));
  const calls = median(runs.userRefresh.map((r) => r.calls));
  record({
    figure: `full refresh on Users, large seed, backdrop ${backdrop}`,
    measured: ms(refresh),
    anchor: `the five list calls ${ms(calls)}`,
    ratio: refresh / calls,
    goal: `< ${refreshGoal} ms`,
    met: refresh < refreshGoal,
  });
  recordKeystrokes('large', backdrop, runs.userRenders);
  const sort = median(runs.userSortWork.map((t) => t.dom));
  record({
    figure: `Users sort page work, large seed, backdrop ${backdrop}`,
    measured: ms(sort),
    anchor: 'one frame 16.7 ms',
    ratio: sort / frame,
    goal: '<= 1 frame',
    met: sort <= frame,
  });
}

async function measure(page: Page) {
  // The goals for a refresh: under 250 ms with the backdrop animated, under 150 ms with it still.
  const still = await page.evaluate(() => matchMedia('(prefers-reduced-motion: reduce)').matches);
  const refreshGoal = still ? 150 : 250;
  // The Overview's cards: computed once per change of the lists, timed by the page itself.
  await openTab(page, 'Overview');
  await expect(page.locator('.attention-count[data-count=""]')).toHaveCount(0, { timeout: 60_000 });
  await page.waitForTimeout(500);
  await page.evaluate(() => performance.clearMeasures('overview-cards'));
  const overviewRefresh = await refreshTimes(page, 7);
  const cardWork = await page.evaluate(() => performance.getEntriesByName('overview-cards').map((e) => e.duration));

  // Let the first frames settle before measuring.
  await openTab(page, 'Users');
  await page.waitForTimeout(500);
  const userKeys = await keystrokes(page, 'input[aria-label="Search users"]', 'user', 15);
  const userRenders = await renders(page, 'input[aria-label="Search users"]', 'user', 15);
  const userRefresh = await refreshTimes(page, 7);
  const userSortClicks = await sortClicks(page, 'Email', 5, true);
  const userSortWork = await sortClicks(page, 'Email', 5, false);

  await openTab(page, 'Tenants');
  await page.waitForTimeout(500);
  const tenantKeys = await keystrokes(page, 'input[aria-label="Search organisations"]', 'team', 15);
  const tenantRenders = await renders(page, 'input[aria-label="Search organisations"]', 'team', 15);
  const tenantRefresh = await refreshTimes(page, 7);
  recordFigures(still ? 'still' : 'animated', refreshGoal, {
    cardWork,
    userRefresh,
    userRenders,
    userSortWork,
  });
  return [
    `overview cards: computed in median ${ms(median(cardWork))}, slowest ${ms(Math.max(...cardWork))} (goal: within one frame's page work, 16.7 ms; ${cardWork.length} list changes)`,
    refreshLine('Overview', overviewRefresh, refreshGoal),
    `users search keystroke: median ${ms(median(userKeys.map((t) => t.dom)))} to the updated table, ${ms(median(userKeys.map((t) => t.frame)))} to the next frame, 95th percentile ${ms(
      percentile(
        userKeys.map((t) => t.frame),
        95,
      ),
    )} (goal: median within 1 frame, 16.7 ms; 95th percentile within 2, 33.3 ms; ${userKeys.length} keys)`,
    `tenants search keystroke: median ${ms(median(tenantKeys.map((t) => t.dom)))} to the updated table, ${ms(median(tenantKeys.map((t) => t.frame)))} to the next frame (${tenantKeys.length} keys)`,
    `users search, page work per keystroke: median ${ms(median(userRenders.map((t) => t.dom)))} to the updated table, ${ms(median(userRenders.map((t) => t.frame)))} to the next frame`,
    `tenants search, page work per keystroke: median ${ms(median(tenantRenders.map((t) => t.dom)))} to the updated table, ${ms(median(tenantRenders.map((t) => t.frame)))} to the next frame`,
    refreshLine('Users', userRefresh, refreshGoal),
    refreshLine('Tenants', tenantRefresh, refreshGoal),
    `users sort by e-mail, header click: median ${ms(median(userSortClicks.map((t) => t.dom)))} to the sorted rows, ${ms(median(userSortClicks.map((t) => t.frame)))} to the next frame (goal 16 ms of page work; ${userSortClicks.length} clicks)`,
    `users sort by e-mail, page work per click: median ${ms(median(userSortWork.map((t) => t.dom)))} to the sorted rows, ${ms(median(userSortWork.map((t) => t.frame)))} to the next frame; slowest ${ms(Math.max(...userSortWork.map((t) => t.dom)))}`,
  ];
}

test('console at scale', async ({ browser, page, servers }) => {
  await signIn(page, servers);
  const { tenants, users, folders } = await listSizes(servers);
  console.log(`lists: ${tenants} organisations, ${users} users and ${folders} folders in the active organisation`);
  await measureBothBackdrops(browser, page, servers, measure);
});
