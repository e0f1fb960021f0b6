// The backdrop paints a frame only once the drift has moved some point a quarter of a device
// pixel. Here the frames are rasterised by the browser: what is on the canvas at a tick must
// look like that tick's exact frame, within a small pixel tolerance.
import { expect, test, type Page } from '@playwright/test';
import { recorder, type RecordedCall } from '../../ui/src/backdrop/context-recorder';
import { buildHoneycomb, drawFrame, drawIfMoved } from '../../ui/src/backdrop/honeycomb';
import { TIME_STEP, computeLayout } from '../../ui/src/backdrop/layout';

const LINE = 'rgba(240, 180, 41, 0.13)';
const DOT = 'rgba(246, 210, 127, 0.13)';

interface Difference {
  /** The largest difference of one channel of one pixel, 0 to 255. */
  largest: number;
  /** Share of the pixels with some channel more than 8 apart. */
  changed: number;
}

// Replays two recorded frames on canvases of the same size and compares their pixels.
function compare(page: Page, size: [number, number], a: RecordedCall[], b: RecordedCall[]): Promise<Difference> {
  return page.evaluate(
    ([[width, height], first, second]) => {
      const paint = (calls: RecordedCall[]) => {
        const canvas = document.createElement('canvas');
        canvas.width = width;
        canvas.height = height;
        const ctx = canvas.getContext('2d')! as unknown as Record<string, unknown>;
        for (const [name, ...args] of calls) {
          if (name.endsWith('=')) ctx[name.slice(0, -1)] = args[0];
          else (ctx[name] as (...a: unknown[]) => void)(...args);
        }
        return (ctx as unknown as CanvasRenderingContext2D).getImageData(0, 0, width, height).data;
      };
      const x = paint(first);
      const y = paint(second);
      let largest = 0;
      let changed = 0;
      for (let p = 0; p < x.length; p += 4) {
        // As composited: each colour channel weighed by its pixel's alpha.
        let most = Math.abs(x[p + 3] - y[p + 3]);
        for (let c = 0; c < 3; c++) {
          most = Math.max(most, Math.abs((x[p + c] * x[p + 3] - y[p + c] * y[p + 3]) / 255));
        }
        largest = Math.max(largest, most);
        if (most > 8) changed++;
      }
      return { largest, changed: changed / (x.length / 4) };
    },
    [size, a, b] as [[number, number], RecordedCall[], RecordedCall[]],
  );
}

function exactFrame(width: number, height: number, ratio: number, tick: number): RecordedCall[] {
  const rec = recorder();
  drawFrame(rec.ctx, buildHoneycomb(computeLayout(width, height, ratio)), 0.05 * tick * TIME_STEP, LINE, DOT);
  return rec.calls;
}

test('frames left unpainted look like the exact frames', async ({ page }) => {
  for (const ratio of [1, 2]) {
    const [width, height] = [480, 300];
    const size: [number, number] = [width * ratio, height * ratio];
    const comb = buildHoneycomb(computeLayout(width, height, ratio));
    let shown: RecordedCall[] = [];
    const checked: Difference[] = [];
    for (let tick = 1; tick <= 900; tick++) {
      const rec = recorder();
      if (drawIfMoved(rec.ctx, comb, 0.05 * tick * TIME_STEP, LINE, DOT)) shown = rec.calls;
      else if (tick % 150 === 0) checked.push(await compare(page, size, shown, exactFrame(width, height, ratio, tick)));
    }
    expect(checked.length).toBeGreaterThanOrEqual(4);
    for (const difference of checked) {
      expect(difference.largest).toBeLessThanOrEqual(24);
      expect(difference.changed).toBeLessThan(0.002);
    }
    // The comparison sees real motion: two seconds of drift is far outside the tolerance.
    const drift = await compare(
      page,
      size,
      exactFrame(width, height, ratio, 300),
      exactFrame(width, height, ratio, 420),
    );
    expect(drift.changed).toBeGreaterThan(0.01);
  }
});

// Bevel joins instead of round ones: every inner corner is covered by its three edges anyway.
test('bevel joins look like round joins', async ({ page }) => {
  for (const ratio of [1, 2]) {
    const [width, height] = [480, 300];
    for (const tick of [1, 700, 5000]) {
      const bevel = exactFrame(width, height, ratio, tick);
      const round = bevel.map((call): RecordedCall => (call[0] === 'lineJoin=' ? ['lineJoin=', 'round'] : call));
      expect(bevel).toContainEqual(['lineJoin=', 'bevel']);
      const difference = await compare(page, [width * ratio, height * ratio], bevel, round);
      expect(difference.largest).toBeLessThanOrEqual(2);
      expect(difference.changed).toBe(0);
    }
  }
});
