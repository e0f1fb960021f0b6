// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { FALLBACK_COLOR, backdropColor, lighten, parseColor } from './color';
import { displace, fractalNoise, latticeHash, valueNoise } from './noise';
import {
  AMPLITUDE,
  FREQUENCY,
  OPACITY,
  RADIUS,
  RESIZE_DELAY_MS,
  TIME_STEP,
  computeLayout,
  hexCentre,
  hexCorners,
  pixelRatio,
} from './layout';
import { TICK_MS } from './frame-loop';
import { HexBackdrop } from './hexbackdrop';

// The hash written out with BigInt, independent of Math.imul and the shift operators.
function referenceHash(i: number, j: number): number {
  const wrap = (v: bigint) => BigInt.asIntN(32, v);
  const sar = (v: bigint, n: bigint) => v >> n; // BigInt right shift is arithmetic
  let h = wrap(wrap(BigInt(i) * 374761393n) + wrap(BigInt(j) * 668265263n));
  h = wrap((h ^ sar(h, 13n)) * 1274126177n);
  h = wrap(h ^ sar(h, 16n));
  return Number(BigInt.asUintN(32, h)) / 4294967295;
}

describe('tuning', () => {
  it('derives the documented constants', () => {
    expect(FREQUENCY).toBeCloseTo(0.0035, 12);
    expect(AMPLITUDE).toBeCloseTo(14.84, 12);
    expect(OPACITY).toBeCloseTo(0.13, 12);
    expect(RADIUS).toBeCloseTo(22.32, 12);
    expect(TIME_STEP).toBeCloseTo(0.01964, 12);
  });
});

describe('colour', () => {
  it.each([
    ['#f0b429', [240, 180, 41]],
    ['  #F0B429 ', [240, 180, 41]],
    ['#abc', [170, 187, 204]],
    ['#ABC', [170, 187, 204]],
    ['rgb(12, 34, 56)', [12, 34, 56]],
    ['rgb(12 34 56 / 50%)', [12, 34, 56]],
    ['1,2,3', [1, 2, 3]],
    ['#abcd', null],
    ['#ggg', null],
    ['amber', null],
    ['', null],
  ])('parses %j', (text, want) => {
    expect(parseColor(text)).toEqual(want);
  });

  it('prefers --accent, then --amber, then the fallback', () => {
    expect(backdropColor('', '#f0b429')).toEqual([240, 180, 41]);
    expect(backdropColor(' #102030 ', '#f0b429')).toEqual([16, 32, 48]);
    expect(backdropColor('', 'not a colour')).toEqual(FALLBACK_COLOR);
    expect(backdropColor('', '')).toEqual([94, 234, 212]);
  });

  it('lightens dots 40 % toward white', () => {
    expect(lighten([240, 180, 41])).toEqual([246, 210, 127]);
    expect(lighten(FALLBACK_COLOR)).toEqual([158, 242, 229]);
  });
});

describe('noise', () => {
  it('hashes lattice points with 32-bit wrap-around', () => {
    const points: Array<[number, number]> = [
      [0, 0],
      [1, 0],
      [0, 1],
      [7, -3],
      [-12, 45],
      [123456, 654321],
      [-2147483648, 2147483647],
    ];
    for (const [i, j] of points) expect(latticeHash(i, j)).toBe(referenceHash(i, j));
    expect(latticeHash(0, 0)).toBe(0);
    for (let i = -20; i < 20; i++) {
      const h = latticeHash(i, 3 * i + 1);
      expect(h).toBeGreaterThanOrEqual(0);
      expect(h).toBeLessThanOrEqual(1);
    }
  });

  it('value noise meets the hash on lattice points and blends between them', () => {
    expect(valueNoise(3, 4)).toBe(latticeHash(3, 4));
    expect(valueNoise(-2, 5)).toBe(latticeHash(-2, 5));
    // Halfway along x the smoothstep gives 0.5: the mean of the two corners.
    expect(valueNoise(3.5, 4)).toBeCloseTo((latticeHash(3, 4) + latticeHash(4, 4)) / 2, 12);
    const mid = valueNoise(3.5, 4.5);
    const corners = [latticeHash(3, 4), latticeHash(4, 4), latticeHash(3, 5), latticeHash(4, 5)];
    expect(mid).toBeCloseTo(corners.reduce((a, b) => a + b) / 4, 12);
  });

  it('sums four octaves and stays within [0, 0.9375]', () => {
    const x = 1.37;
    const y = -0.61;
    const want =
      0.5 * valueNoise(x, y) +
      0.25 * valueNoise(2 * x, 2 * y) +
      0.125 * valueNoise(4 * x, 4 * y) +
      0.0625 * valueNoise(8 * x, 8 * y);
    expect(fractalNoise(x, y)).toBeCloseTo(want, 12);
    for (let k = 0; k < 500; k++) {
      const v = fractalNoise(k * 0.731 - 150, k * 0.377 + 20);
      expect(v).toBeGreaterThanOrEqual(0);
      expect(v).toBeLessThanOrEqual(0.9375);
    }
  });

  it('displaces by position and time only, within the amplitude', () => {
    const [x, y] = displace(100, 200, 0.3, FREQUENCY, AMPLITUDE);
    expect(x).toBeCloseTo(100 + (fractalNoise(100 * FREQUENCY + 0.3, 200 * FREQUENCY) - 0.5) * 2 * AMPLITUDE, 12);
    expect(y).toBeCloseTo(200 + (fractalNoise(100 * FREQUENCY + 9.1, 200 * FREQUENCY - 0.3) - 0.5) * 2 * AMPLITUDE, 12);
    expect(Math.abs(x - 100)).toBeLessThanOrEqual(AMPLITUDE);
    expect(Math.abs(y - 200)).toBeLessThanOrEqual(AMPLITUDE);
  });

  it('keeps corners shared by neighbouring hexagons joined', () => {
    const layout = computeLayout(800, 600, 1);
    // The 0° corner of an even column's hexagon is the 240° corner of its lower-right neighbour.
    const [ax, ay] = hexCentre(layout, 2, 3);
    const [bx, by] = hexCentre(layout, 3, 3);
    const a = hexCorners(ax, ay)[0];
    const b = hexCorners(bx, by)[4];
    expect(a[0]).toBeCloseTo(b[0], 9);
    expect(a[1]).toBeCloseTo(b[1], 9);
    const da = displace(a[0], a[1], 1.7, FREQUENCY, AMPLITUDE);
    const db = displace(b[0], b[1], 1.7, FREQUENCY, AMPLITUDE);
    expect(da[0]).toBeCloseTo(db[0], 6);
    expect(da[1]).toBeCloseTo(db[1], 6);
  });
});

describe('layout', () => {
  it('caps the pixel ratio at 2 and treats a missing one as 1', () => {
    expect(pixelRatio(3)).toBe(2);
    expect(pixelRatio(1.5)).toBe(1.5);
    expect(pixelRatio(undefined)).toBe(1);
    expect(pixelRatio(0)).toBe(1);
  });

  it('sizes the backing store and the grid for the window', () => {
    const l = computeLayout(1450, 820, 3);
    expect(l.ratio).toBe(2);
    expect(l.canvasWidth).toBe(2900);
    expect(l.canvasHeight).toBe(1640);
    expect(l.colStep).toBeCloseTo(33.48, 9);
    expect(l.rowStep).toBeCloseTo(Math.sqrt(3) * 22.32, 9);
    expect(l.cols).toBe(Math.ceil(1450 / 33.48) + 2);
    expect(l.rows).toBe(Math.ceil(820 / (Math.sqrt(3) * 22.32)) + 2);
    const tiny = computeLayout(0.2, 0, 1.25);
    expect(tiny.canvasWidth).toBe(1);
    expect(tiny.canvasHeight).toBe(1);
  });

  it('places odd columns half a row lower, corners at 60° steps', () => {
    const l = computeLayout(400, 300, 1);
    expect(hexCentre(l, 0, 2)).toEqual([0, 2 * l.rowStep]);
    expect(hexCentre(l, 1, 2)).toEqual([l.colStep, 2.5 * l.rowStep]);
    const corners = hexCorners(0, 0);
    expect(corners).toHaveLength(6);
    expect(corners[0][0]).toBeCloseTo(RADIUS, 12);
    expect(corners[0][1]).toBeCloseTo(0, 12);
    expect(corners[1][0]).toBeCloseTo(RADIUS / 2, 12);
    expect(corners[1][1]).toBeCloseTo((RADIUS * Math.sqrt(3)) / 2, 12);
  });
});

describe('HexBackdrop', () => {
  afterEach(() => {
    document.body.innerHTML = '';
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  function fakeWindow(reduced: boolean) {
    const listeners: Record<string, Array<() => void>> = {};
    const frames: Array<() => void> = [];
    const win = {
      document,
      innerWidth: 1000,
      innerHeight: 600,
      devicePixelRatio: 3,
      matchMedia: (q: string) => ({ matches: reduced && q === '(prefers-reduced-motion: reduce)' }),
      addEventListener: (type: string, fn: () => void) => (listeners[type] ??= []).push(fn),
      requestAnimationFrame: (fn: () => void) => frames.push(fn),
      cancelAnimationFrame: () => {},
      setTimeout: (fn: () => void, ms: number) => setTimeout(fn, ms),
      clearTimeout: (id: ReturnType<typeof setTimeout>) => clearTimeout(id),
      getComputedStyle: () => ({ getPropertyValue: (name: string) => (name === '--amber' ? ' #f0b429' : '') }),
    };
    return { win: win as unknown as Window, listeners, frames };
  }

  it('with reduced motion lays out a hidden canvas, never draws and never asks for a frame', () => {
    vi.useFakeTimers();
    const getContext = vi.spyOn(HTMLCanvasElement.prototype, 'getContext');
    const { win, listeners, frames } = fakeWindow(true);
    const { canvas, still } = HexBackdrop(win);
    expect(still).toBe(true);
    expect(canvas.parentElement).toBe(document.body);
    expect(canvas.getAttribute('aria-hidden')).toBe('true');
    expect(canvas.className).toBe('backdrop');
    expect([canvas.width, canvas.height]).toEqual([2000, 1200]);
    expect(frames).toHaveLength(0);
    (win as unknown as { innerWidth: number }).innerWidth = 500;
    listeners.resize.forEach((fn) => fn());
    vi.advanceTimersByTime(RESIZE_DELAY_MS);
    expect(canvas.width).toBe(1000);
    expect(frames).toHaveLength(0);
    expect(getContext).not.toHaveBeenCalled();
    expect(canvas.style.opacity).toBe('');
  });

  it('fades in on the first frame and re-lays once, 150 ms after a burst of resizes', () => {
    vi.useFakeTimers();
    const { drawn } = recordingContext();
    const { win, listeners, frames } = fakeWindow(false);
    const { canvas } = HexBackdrop(win);
    expect(frames).toHaveLength(1);
    expect(canvas.style.opacity).toBe('');
    frames.shift()!();
    expect(canvas.style.opacity).toBe('1');
    expect(drawn).toContain('strokeStyle=rgba(240, 180, 41, 0.13)');
    expect(drawn).toContain('fillStyle=rgba(246, 210, 127, 0.13)');
    expect(drawn).toContain('lineWidth=0.8');
    expect(drawn).toContain('globalCompositeOperation=lighter');
    const strokes = () => drawn.filter((d) => d.startsWith('stroke(')).length;
    expect(strokes()).toBe(1);
    // The ticks up to the next paint are worked out at once: one timer sleeps through them and
    // the one frame asked for then paints.
    expect(frames).toHaveLength(0);
    let waited = 0;
    while (frames.length === 0 && waited < 2000) {
      vi.advanceTimersByTime(1);
      waited++;
    }
    expect(frames).toHaveLength(1);
    expect(waited).toBeGreaterThan(2 * TICK_MS);
    expect(vi.getTimerCount()).toBe(0);
    frames.shift()!();
    expect(strokes()).toBe(2);
    expect(frames).toHaveLength(0);

    const sizes: number[] = [];
    const w = win as unknown as { innerWidth: number };
    for (const width of [900, 800, 700]) {
      w.innerWidth = width;
      listeners.resize.forEach((fn) => fn());
      vi.advanceTimersByTime(100);
      sizes.push(canvas.width);
    }
    expect(sizes).toEqual([2000, 2000, 2000]);
    vi.advanceTimersByTime(50);
    expect(canvas.width).toBe(1400);
    // Resizing cleared the canvas, so the new layout is painted at once, not on the next frame.
    expect(strokes()).toBe(3);
  });

  // Records what the page draws on a main-thread canvas.
  function recordingContext() {
    const drawn: string[] = [];
    const ctx = new Proxy(
      {},
      {
        get: (_t, key: string) =>
          typeof key === 'string' ? (...a: unknown[]) => drawn.push(`${key}(${a.length})`) : undefined,
        set: (_t, key: string, value) => {
          drawn.push(`${key}=${String(value)}`);
          return true;
        },
      },
    );
    const getContext = vi
      .spyOn(HTMLCanvasElement.prototype, 'getContext')
      .mockImplementation(() => ctx as unknown as CanvasRenderingContext2D);
    return { drawn, getContext };
  }
});
