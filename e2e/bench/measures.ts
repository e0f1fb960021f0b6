// Measurements the scale benchmarks share: a full refresh of the shared lists and a header
// click on a sortable column of the view shown.
import { expect, type Page } from '@playwright/test';
import { median, ms, type Timing } from './page-timing';
import { record } from './bench-table';

export interface Refresh {
  /** From the click to the frame after the lists are shown. */
  total: number;
  /** From the first list call sent to the last one answered (Resource Timing of the calls). */
  calls: number;
  /** From the last answer to the frame after the lists are shown: the page's parse and render. */
  page: number;
}

export async function refreshTimes(page: Page, rounds: number): Promise<Refresh[]> {
  const out: Refresh[] = [];
  for (let i = 0; i < rounds; i += 1) {
    const button = page.getByRole('button', { name: 'Refresh', exact: true });
    await expect(button).toBeEnabled();
    await page.evaluate(() => {
      const w = window as unknown as { __refresh?: Promise<Refresh> };
      const head = document.querySelector('.console') as HTMLElement;
      performance.clearResourceTimings();
      w.__refresh = new Promise((resolve) => {
        let start = 0;
        let busy = false;
        document.addEventListener('click', (e) => (start = e.timeStamp), { once: true, capture: true });
        const observer = new MutationObserver(() => {
          const text = Array.from(document.querySelectorAll('button')).some(
            (b) => b.textContent?.trim() === 'Loading…',
          );
          if (text) busy = true;
          if (busy && !text && start) {
            observer.disconnect();
            requestAnimationFrame(() => {
              const now = performance.now();
              const calls = performance
                .getEntriesByType('resource')
                // A call begun before the click (a key lookup of the last load) is listed
                // once it ends, and is not this refresh's.
                .filter((e) => e.name.includes('/ipc/') && e.startTime >= start) as PerformanceResourceTiming[];
              const first = Math.min(...calls.map((e) => e.startTime));
              const last = Math.max(...calls.map((e) => e.responseEnd));
              resolve({ total: now - start, calls: last - first, page: now - last });
            });
          }
        });
        observer.observe(head, { childList: true, subtree: true, characterData: true, attributes: true });
      });
    });
    await button.click();
    out.push(await page.evaluate(() => (window as unknown as { __refresh: Promise<Refresh> }).__refresh));
  }
  return out;
}

// Header presses on a sortable column, cycling ascending, descending and the server's order:
// from the click to the first change of the table (its rows or the header's mark), and to the
// animation frame after it.
// `routed` clicks go through the browser's input path; otherwise the page's own work alone.
export async function sortClicks(page: Page, header: string, rounds: number, routed: boolean): Promise<Timing[]> {
  const button = page.locator('th').getByRole('button', { name: header, exact: true });
  const out: Timing[] = [];
  for (let i = 0; i < rounds * 3; i += 1) {
    await page.evaluate(() => {
      const w = window as unknown as { __sort?: Promise<Timing>; __sortStart?: number };
      // The whole table: a sort that leaves the first page as it was still marks its header.
      const table = document.querySelector('.pane table') as HTMLElement;
      w.__sortStart = 0;
      document.addEventListener('click', (e) => (w.__sortStart = e.timeStamp), { once: true, capture: true });
      w.__sort = new Promise((resolve) => {
        const observer = new MutationObserver(() => {
          // A change before the click (the key fingerprints arriving, say) is not the sort's.
          const start = w.__sortStart ?? 0;
          if (!start) return;
          observer.disconnect();
          const dom = performance.now() - start;
          requestAnimationFrame(() => resolve({ dom, frame: performance.now() - start }));
        });
        observer.observe(table, { childList: true, subtree: true, characterData: true, attributes: true });
      });
    });
    if (routed) await button.click();
    else
      await button.evaluate((b) => {
        // A synthetic click carries no input-routing delay: its time stamp is the page's now.
        (window as unknown as { __sortStart?: number }).__sortStart = performance.now();
        (b as HTMLButtonElement).click();
      });
    out.push(await page.evaluate(() => (window as unknown as { __sort: Promise<Timing> }).__sort));
    await page.waitForTimeout(50);
  }
  return out;
}

// The summary table's row for a search box's page work per keystroke, against the frame that
// follows it.
export function recordKeystrokes(seed: string, backdrop: string, timings: Timing[]): void {
  const keystroke = median(timings.map((t) => t.dom));
  const frame = median(timings.map((t) => t.frame));
  record({
    figure: `Users search keystroke page work, ${seed} seed, backdrop ${backdrop}`,
    measured: ms(keystroke),
    anchor: `next frame ${ms(frame)}`,
    ratio: keystroke / frame,
    goal: '<= 8 ms median',
    met: keystroke <= 8,
  });
}
