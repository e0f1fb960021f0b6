// Command palette figures against the dev server's large seed (1 000 organisations; 8 000
// people and 1 000 folders in the one signed in to): the time from a keystroke in the palette
// to its results painted, and from Ctrl+K to the palette painted.
import { expect, type Page } from '@playwright/test';
import { inputTimings, measureBothBackdrops, median, ms, percentile, test, type Timing } from './page-timing';
import { listSizes, signIn } from '../support/servers';
import { record } from './bench-table';

type BenchWindow = Window & { __timing?: Promise<Timing | null> };

const INPUT = '[role="dialog"] [role="combobox"]';

// Arms a one-shot measurement: from the next keydown on the page to the first change inside
// `within`, and to the animation frame after it. Answers null when nothing changed in 2 s.
async function arm(page: Page, within: string): Promise<void> {
  await page.evaluate((selector) => {
    const w = window as BenchWindow;
    w.__timing = new Promise((resolve) => {
      let start = 0;
      document.addEventListener('keydown', (e) => (start = e.timeStamp), { once: true, capture: true });
      const observer = new MutationObserver(() => {
        if (!start || !document.querySelector(selector)) return;
        observer.disconnect();
        const dom = performance.now() - start;
        requestAnimationFrame(() => resolve({ dom, frame: performance.now() - start }));
      });
      observer.observe(document.body, { childList: true, subtree: true, characterData: true });
      setTimeout(() => {
        observer.disconnect();
        resolve(null);
      }, 2000);
    });
  }, within);
}

async function taken(page: Page): Promise<Timing | null> {
  return page.evaluate(() => (window as BenchWindow).__timing ?? null);
}

// Real key presses: each word alternates with the word and a "q", which nothing in the seed holds.
async function keystrokes(page: Page, words: string[], rounds: number): Promise<Timing[]> {
  const out: Timing[] = [];
  for (const word of words) {
    await page.locator(INPUT).fill(word);
    for (let i = 0; i < rounds; i += 1) {
      for (const key of ['q', 'Backspace']) {
        await arm(page, '[role="dialog"] .dialog-body');
        await page.keyboard.press(key);
        const t = await taken(page);
        if (t) out.push(t);
      }
    }
  }
  return out;
}

// The page's own work for one query: each word alternates with the word and a "q".
function renders(page: Page, words: string[], rounds: number): Promise<Timing[]> {
  const texts = words.flatMap((word) =>
    Array.from({ length: rounds * 2 }, (_, i) => (i % 2 === 0 ? word : `${word}q`)),
  );
  return inputTimings(page, { selector: INPUT, root: '.dialog-body', texts, pauseMs: 30 });
}

async function openings(page: Page, rounds: number): Promise<number[]> {
  const out: number[] = [];
  for (let i = 0; i < rounds; i += 1) {
    await arm(page, '[role="dialog"]');
    await page.keyboard.press('Control+k');
    const t = await taken(page);
    await expect(page.locator(INPUT)).toBeFocused();
    if (t) out.push(t.frame);
    await page.keyboard.press('Escape');
    await expect(page.locator(INPUT)).toHaveCount(0);
  }
  return out;
}

async function measure(page: Page): Promise<string[]> {
  await page.waitForTimeout(500);
  const open = await openings(page, 9);

  await page.keyboard.press('Control+k');
  await expect(page.locator(INPUT)).toBeFocused();
  // One letter (the widest scan), a user, an organisation and a loose subsequence.
  const words = ['e', 'user42', 'division 7', 'usr9t'];
  const keys = await keystrokes(page, words, 6);
  const work = await renders(page, words, 8);
  await page.keyboard.press('Escape');
  expect(keys.length).toBeGreaterThan(0);
  const still = await page.evaluate(() => matchMedia('(prefers-reduced-motion: reduce)').matches);
  const perQuery = median(work.map((t) => t.dom));
  record({
    figure: `palette results page work, large seed, backdrop ${still ? 'still' : 'animated'}`,
    measured: ms(perQuery),
    anchor: 'one frame 16.7 ms',
    ratio: perQuery / 16.7,
    goal: '<= 1 frame',
    met: perQuery <= 16.7,
  });
  return [
    `Ctrl+K to the palette painted: median ${ms(median(open))} (${open.length} opens)`,
    `keystroke to the results changed: median ${ms(median(keys.map((t) => t.dom)))}, to the next frame median ${ms(median(keys.map((t) => t.frame)))}, 95th percentile ${ms(
      percentile(
        keys.map((t) => t.frame),
        95,
      ),
    )} (goal 16 ms; ${keys.length} keys)`,
    `page work per query: median ${ms(median(work.map((t) => t.dom)))} to the results changed, ${ms(median(work.map((t) => t.frame)))} to the next frame, 95th percentile ${ms(
      percentile(
        work.map((t) => t.frame),
        95,
      ),
    )} (${work.length} queries)`,
  ];
}

test('command palette at scale', async ({ browser, page, servers }) => {
  await signIn(page, servers);
  const { tenants, users, folders } = await listSizes(servers);
  console.log(
    `palette entries: ${tenants} organisations, ${users} users, ${folders} folders, the views and the actions`,
  );
  await measureBothBackdrops(browser, page, servers, measure);
});
