import { describe, expect, it } from 'vitest';
import {
  MAX_BEND,
  MAX_DRIFT,
  buildHoneycomb,
  drawFrame,
  drawIfMoved,
  moveFrame,
  ticksToNextPaint,
  type FrameContext,
} from './honeycomb';
import {
  AMPLITUDE,
  DOT_RADIUS,
  FREQUENCY,
  MOTION_TOLERANCE,
  RADIUS,
  TIME_STEP,
  computeLayout,
  timeOffset,
  hexCentre,
  hexCorners,
  type Layout,
} from './layout';
import { displace, displaceX, displaceY } from './noise';
import { recorder, type RecordedCall } from './context-recorder';

// The frame written the plain way: every corner of every hexagon displaced on its own.
function referenceFrame(ctx: FrameContext, layout: Layout, m: number, line: string, dot: string) {
  ctx.setTransform(layout.ratio, 0, 0, layout.ratio, 0, 0);
  ctx.globalCompositeOperation = 'source-over';
  ctx.clearRect(0, 0, layout.width, layout.height);
  ctx.globalCompositeOperation = 'lighter';
  ctx.beginPath();
  for (let c = 0; c < layout.cols; c++) {
    for (let k = 0; k < layout.rows; k++) {
      const [cx, cy] = hexCentre(layout, c, k);
      hexCorners(cx, cy, RADIUS).forEach(([px, py], n) => {
        const [x, y] = displace(px, py, m, FREQUENCY, AMPLITUDE);
        if (n === 0) ctx.moveTo(x, y);
        else ctx.lineTo(x, y);
      });
      ctx.closePath();
    }
  }
  ctx.strokeStyle = line;
  ctx.lineWidth = 0.8;
  ctx.lineJoin = 'bevel';
  ctx.stroke();
  ctx.beginPath();
  for (let c = 0; c < layout.cols; c++) {
    for (let k = 0; k < layout.rows; k++) {
      const [cx, cy] = hexCentre(layout, c, k);
      const [x, y] = displace(cx, cy, m, FREQUENCY, AMPLITUDE);
      ctx.moveTo(x + DOT_RADIUS, y);
      ctx.arc(x, y, DOT_RADIUS, 0, Math.PI * 2);
    }
  }
  ctx.fillStyle = dot;
  ctx.fill();
}

describe('drawFrame', () => {
  it.each([
    [100, 60, 1, 0.37],
    [130, 90, 2, 12.5],
  ])('makes the same calls as the plain frame (%i × %i at ratio %d, m = %d)', (width, height, ratio, m) => {
    const layout = computeLayout(width, height, ratio);
    const want = recorder();
    referenceFrame(want.ctx, layout, m, 'L', 'D');
    const got = recorder();
    drawFrame(got.ctx, buildHoneycomb(layout), m, 'L', 'D');

    expect(got.calls.map((c) => c[0])).toEqual(want.calls.map((c) => c[0]));
    expect(got.calls.filter((c) => c[0] === 'stroke')).toHaveLength(1);
    expect(got.calls.filter((c) => c[0] === 'fill')).toHaveLength(1);
    expect(got.calls.filter((c) => c[0] === 'closePath')).toHaveLength(layout.cols * layout.rows);
    got.calls.forEach((call, i) => {
      const ref = want.calls[i];
      expect(call).toHaveLength(ref.length);
      call.forEach((arg, a) => {
        // Shared corners come from one hexagon's sum instead of each one's: same to ~1e-13 px.
        if (typeof arg === 'number') expect(arg).toBeCloseTo(ref[a] as number, 9);
        else expect(arg).toBe(ref[a]);
      });
    });
  });

  it('stores each shared corner once and never merges two different ones', () => {
    const layout = computeLayout(130, 90, 1);
    const comb = buildHoneycomb(layout);
    const hexagons = layout.cols * layout.rows;
    const distinct = comb.base.length / 2;
    // Inner corners are shared by three hexagons, so about two distinct corners per hexagon.
    expect(distinct).toBeLessThan(3 * hexagons);
    expect(distinct).toBeGreaterThan(2 * hexagons);
    const seen = new Set<string>();
    for (let i = 0; i < comb.base.length; i += 2) seen.add(`${comb.base[i].toFixed(6)},${comb.base[i + 1].toFixed(6)}`);
    expect(seen.size).toBe(distinct);
    expect(new Set(comb.corners).size).toBe(distinct);
  });

  it('draws the same picture again for the same time', () => {
    const comb = buildHoneycomb(computeLayout(100, 60, 1));
    const first = recorder();
    drawFrame(first.ctx, comb, 0.8, 'L', 'D');
    drawFrame(recorder().ctx, comb, 3.1, 'L', 'D');
    const again = recorder();
    drawFrame(again.ctx, comb, 0.8, 'L', 'D');
    expect(again.calls).toEqual(first.calls);
  });
});

describe('drawIfMoved', () => {
  // Ten seconds of ticks: what is on the canvas against the exact frame of each tick.
  it.each([1, 2])('keeps every point within the tolerance of its exact place at ratio %d', (ratio) => {
    const layout = computeLayout(320, 200, ratio);
    const comb = buildHoneycomb(layout);
    const exact = buildHoneycomb(layout);
    const limit = MOTION_TOLERANCE / ratio;
    let painted = 0;
    let shown: RecordedCall[] = [];
    let worst = 0;
    for (let tick = 1; tick <= 600; tick++) {
      const m = 0.05 * tick * TIME_STEP;
      const rec = recorder();
      if (drawIfMoved(rec.ctx, comb, m, 'L', 'D')) {
        painted++;
        shown = rec.calls;
      } else {
        expect(rec.calls).toEqual([]);
      }
      if (tick === 1) expect(painted).toBe(1);
      moveFrame(exact, m);
      let lag = 0;
      exact.moved.forEach((value, i) => (lag = Math.max(lag, Math.abs(value - comb.drawn[i]))));
      exact.dots.forEach((value, i) => (lag = Math.max(lag, Math.abs(value - comb.drawn[exact.moved.length + i]))));
      worst = Math.max(worst, lag);
    }
    expect(worst).toBeLessThan(limit);
    expect(worst).toBeGreaterThan(limit / 2);
    // The last painted frame is the exact frame of its own tick.
    const want = recorder();
    const again = buildHoneycomb(layout);
    drawFrame(want.ctx, again, 0.05 * lastPaintedTick(comb, layout) * TIME_STEP, 'L', 'D');
    expect(shown).toEqual(want.calls);
    // The drift is slow: most ticks leave the canvas as it is.
    expect(painted).toBeGreaterThan(5);
    expect(painted).toBeLessThan(600 / (ratio === 1 ? 3 : 2));
  });

  it('bounds the drift of every point by MAX_DRIFT', () => {
    // Steepest observed change over many points and short steps of time: never above the bound,
    // and the bound is not loose by more than a small factor.
    let steepest = 0;
    const dm = 1e-4;
    for (let i = 0; i < 4000; i++) {
      const x = (i * 97.3) % 1900;
      const y = (i * 53.9) % 1100;
      const m = (i % 50) * 0.37;
      const [x0, y0] = displace(x, y, m, FREQUENCY, AMPLITUDE);
      const [x1, y1] = displace(x, y, m + dm, FREQUENCY, AMPLITUDE);
      steepest = Math.max(steepest, Math.abs(x1 - x0) / dm, Math.abs(y1 - y0) / dm);
    }
    expect(steepest).toBeLessThanOrEqual(MAX_DRIFT);
    expect(steepest).toBeGreaterThan(MAX_DRIFT / 4);
  });

  // Against the plain rule: every tick, every point's exact place against where it was drawn.
  it.each([1, 2])('looking ahead, paints on exactly the ticks the plain rule does at ratio %d', (ratio) => {
    const layout = computeLayout(420, 260, ratio);
    const limit = MOTION_TOLERANCE / ratio;
    const plain = buildHoneycomb(layout);
    const want: number[] = [];
    let shown: Float64Array | null = null;
    for (let tick = 1; tick <= 1200; tick++) {
      moveFrame(plain, timeOffset(tick));
      const now = Float64Array.from([...plain.moved, ...plain.dots]);
      if (!shown || now.some((v, i) => Math.abs(v - shown![i]) >= limit)) {
        want.push(tick);
        shown = now;
      }
    }
    const comb = buildHoneycomb(layout);
    const got: number[] = [];
    let looked = 0;
    for (let tick = 1; tick <= 1200;) {
      if (drawIfMoved(recorder().ctx, comb, timeOffset(tick), 'L', 'D')) got.push(tick);
      const before = comb.movedAt;
      const ahead = ticksToNextPaint(comb, tick, 120);
      if (comb.movedAt !== before) looked++;
      tick += ahead;
    }
    expect(got).toEqual(want);
    expect(want.length).toBeGreaterThan(20);
    // The drift's speed tells how long to skip: few ticks are looked at between two paints.
    expect(looked).toBeLessThanOrEqual(want.length);
  });

  it('moves every point as displace does, to the last bit, and bounds how its speed changes', () => {
    const layout = computeLayout(200, 120, 1);
    const comb = buildHoneycomb(layout);
    const dm = 1e-4;
    let bend = 0;
    for (const m of [0.3, 2.9, 17.1]) {
      moveFrame(comb, m);
      const speed = Float64Array.from(comb.speed);
      for (let i = 0; i < comb.base.length; i += 2) {
        const [x, y] = [comb.base[i], comb.base[i + 1]];
        expect(comb.moved[i]).toBe(displaceX(x, y, m, FREQUENCY, AMPLITUDE));
        expect(comb.moved[i + 1]).toBe(displaceY(x, y, m, FREQUENCY, AMPLITUDE));
        const [x1, y1] = displace(x, y, m + dm, FREQUENCY, AMPLITUDE);
        const [x0, y0] = displace(x, y, m - dm, FREQUENCY, AMPLITUDE);
        expect(speed[i]).toBeCloseTo((x1 - x0) / (2 * dm), 3);
        expect(speed[i + 1]).toBeCloseTo((y1 - y0) / (2 * dm), 3);
        bend = Math.max(bend, Math.abs(x1 - 2 * comb.moved[i] + x0) / dm ** 2);
      }
      for (let i = 0; i < comb.centres.length; i += 2) {
        expect(comb.dots[i]).toBe(displaceX(comb.centres[i], comb.centres[i + 1], m, FREQUENCY, AMPLITUDE));
      }
    }
    expect(bend).toBeLessThanOrEqual(MAX_BEND);
    expect(bend).toBeGreaterThan(MAX_BEND / 20);
  });

  it('paints again at once for a new layout', () => {
    const layout = computeLayout(200, 120, 1);
    const comb = buildHoneycomb(layout);
    expect(drawIfMoved(recorder().ctx, comb, 0.001, 'L', 'D')).toBe(true);
    expect(drawIfMoved(recorder().ctx, comb, 0.0011, 'L', 'D')).toBe(false);
    expect(drawIfMoved(recorder().ctx, buildHoneycomb(computeLayout(240, 120, 1)), 0.0011, 'L', 'D')).toBe(true);
  });
});

// The tick whose exact positions are the ones last painted.
function lastPaintedTick(comb: ReturnType<typeof buildHoneycomb>, layout: Layout): number {
  const probe = buildHoneycomb(layout);
  for (let tick = 600; tick > 0; tick--) {
    moveFrame(probe, 0.05 * tick * TIME_STEP);
    if (probe.moved.every((v, i) => v === comb.drawn[i])) return tick;
  }
  throw new Error('no tick matches the painted frame');
}
