// What the scale benchmarks share: the seeded servers, the timing record, the summaries,
// and the page's own work per text typed into a field.
import { test as base, type Browser, type Page } from '@playwright/test';
import { startServers, waitForConsole, type Servers } from '../support/servers';
import { record } from './bench-table';

/** The bench fixture: a dev server at `seed` and a console, fresh for each test. */
export function seededTest(seed: string) {
  return base.extend<{ servers: Servers }>({
    // eslint-disable-next-line no-empty-pattern -- Playwright reads a fixture's needs from this pattern; this one needs none.
    servers: async ({}, use) => {
      const { servers, stop } = await startServers({ seed, devServerArgs: [] });
      try {
        await use(servers);
      } finally {
        await stop();
      }
    },
  });
}

export const test = seededTest('large');

export interface Timing {
  /** Input to the change in the page. */
  dom: number;
  /** Input to the next animation frame after the change (style and layout included). */
  frame: number;
}

export function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

export function percentile(values: number[], p: number): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((sorted.length * p) / 100))];
}

export const ms = (v: number) => `${v.toFixed(1)} ms`;

export const FRAME = 16.7;

/** A row of the summary table: the median of `values` against one frame, within `frames` of them. */
export function frameFigure(figure: string, values: number[], frames = 1): void {
  const m = median(values);
  record({
    figure,
    measured: ms(m),
    anchor: 'one frame 16.7 ms',
    ratio: m / FRAME,
    goal: frames === 1 ? '<= 1 frame' : `<= ${frames} frames`,
    met: m <= FRAME * frames,
  });
}

/**
 * The page's own work for each text put into the field `selector`, without the browser's input
 * routing: from the input event to the first change under `root` (the element matching it, or
 * the field's closest one), and to the next animation frame; `pauseMs` between texts.
 */
export async function inputTimings(
  page: Page,
  options: { selector: string; root: string; texts: string[]; pauseMs: number },
): Promise<Timing[]> {
  return page.evaluate(async ({ selector, root, texts, pauseMs }) => {
    const input = document.querySelector(selector) as HTMLInputElement;
    const under = (input.closest(root) ?? document.querySelector(root)) as HTMLElement;
    const out: { dom: number; frame: number }[] = [];
    for (const text of texts) {
      out.push(
        await new Promise((resolve) => {
          const observer = new MutationObserver(() => {
            observer.disconnect();
            const dom = performance.now() - start;
            requestAnimationFrame(() => resolve({ dom, frame: performance.now() - start }));
          });
          observer.observe(under, { childList: true, subtree: true, characterData: true });
          const start = performance.now();
          input.value = text;
          input.dispatchEvent(new InputEvent('input', { bubbles: true, inputType: 'insertText' }));
        }),
      );
      await new Promise((r) => setTimeout(r, pauseMs));
    }
    return out;
  }, options);
}

/**
 * Prints `measure`'s lines with the animated backdrop on the signed-in `page` (closed after),
 * then with the backdrop still (reduced motion) in a new context: without a graphics processor
 * the honeycomb's drawing keeps one core busy, which on a small machine shows in every figure.
 */
export async function measureBothBackdrops(
  browser: Browser,
  page: Page,
  servers: Servers,
  measure: (page: Page) => Promise<string[]>,
): Promise<void> {
  console.log('with the animated backdrop:');
  for (const line of await measure(page)) console.log(`  ${line}`);
  await page.close();

  const still = await browser.newContext({ reducedMotion: 'reduce' });
  const stillPage = await still.newPage();
  // The back end is still signed in: the page opens on the console.
  await stillPage.goto(servers.webUrl);
  await waitForConsole(stillPage);
  console.log('with the backdrop still (reduced motion):');
  for (const line of await measure(stillPage)) console.log(`  ${line}`);
  await still.close();
}
