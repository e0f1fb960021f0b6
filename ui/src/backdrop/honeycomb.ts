// One frame of the honeycomb, shared by the page and the drawing worker.
import { NOISE_BEND, fractalNoiseWithSlope, noiseSlope } from './noise';
import {
  AMPLITUDE,
  DOT_RADIUS,
  FREQUENCY,
  LINE_WIDTH,
  MOTION_TOLERANCE,
  RADIUS,
  hexCentre,
  hexCorners,
  timeOffset,
  type Layout,
} from './layout';

/** The drawing calls a frame makes; both the page's and an offscreen canvas's 2D context have them. */
export type FrameContext = Pick<
  CanvasRenderingContext2D,
  | 'setTransform'
  | 'clearRect'
  | 'beginPath'
  | 'moveTo'
  | 'lineTo'
  | 'closePath'
  | 'arc'
  | 'stroke'
  | 'fill'
  | 'globalCompositeOperation'
  | 'strokeStyle'
  | 'fillStyle'
  | 'lineWidth'
  | 'lineJoin'
>;

/**
 * The grid for one layout. Neighbouring hexagons share corners, so each distinct corner is
 * stored once and the hexagons refer to it by index: a frame displaces it once, not three times.
 */
export interface Honeycomb {
  layout: Layout;
  /** Six corner indices per hexagon, column by column, at 0°, 60°, …, 300°. */
  corners: Int32Array;
  /** x, y of every distinct corner before displacement. */
  base: Float64Array;
  /** x, y of every distinct corner in the current frame. */
  moved: Float64Array;
  /** x, y of every hexagon's centre, in drawing order. */
  centres: Float64Array;
  /** x, y of every hexagon's centre in the current frame. */
  dots: Float64Array;
  /** How fast each coordinate of `moved`, then `dots`, is drifting, per unit of time offset. */
  speed: Float64Array;
  /** The time offset `moved`, `dots` and `speed` hold; NaN before the first. */
  movedAt: number;
  /** Corners, then centres, as last drawn; empty until the first frame is drawn. */
  drawn: Float64Array;
  /** Before this time offset no point can have drifted far enough to need a new frame. */
  quietUntil: number;
}

/**
 * The fastest any point can drift, in window pixels per unit of time offset: each octave of
 * the noise changes by at most 0.5^(k+1) · 2^k · 1.5 (the smoothstep's steepest slope) per
 * unit, 3 for all four, and the displacement is that times 2A.
 */
export const MAX_DRIFT = 2 * AMPLITUDE * 3;

// A corner's offset from its hexagon's centre in units of half a radius (x) and half a row (y).
const CORNER_DX = [2, 1, -1, -2, -1, 1];
const CORNER_DY = [0, 1, 1, 0, -1, -1];

export function buildHoneycomb(layout: Layout): Honeycomb {
  const { cols, rows } = layout;
  // Corner keys: x from -2 to 3·cols - 1, y from -1 to 2·rows, both shifted to start at 0.
  const keyCols = 3 * cols + 2;
  const slot = new Int32Array(keyCols * (2 * rows + 2)).fill(-1);
  const corners = new Int32Array(cols * rows * 6);
  const centres = new Float64Array(cols * rows * 2);
  const base: number[] = [];
  let h = 0;
  for (let c = 0; c < cols; c++) {
    for (let k = 0; k < rows; k++, h++) {
      const [cx, cy] = hexCentre(layout, c, k);
      centres[2 * h] = cx;
      centres[2 * h + 1] = cy;
      const points = hexCorners(cx, cy, RADIUS);
      for (let n = 0; n < 6; n++) {
        const key = 3 * c + CORNER_DX[n] + 2 + keyCols * (2 * k + (c % 2) + CORNER_DY[n] + 1);
        if (slot[key] < 0) {
          slot[key] = base.length / 2;
          base.push(points[n][0], points[n][1]);
        }
        corners[6 * h + n] = slot[key];
      }
    }
  }
  return {
    layout,
    corners,
    base: Float64Array.from(base),
    moved: new Float64Array(base.length),
    centres,
    dots: new Float64Array(centres.length),
    speed: new Float64Array(base.length + centres.length),
    movedAt: NaN,
    drawn: new Float64Array(0),
    quietUntil: -Infinity,
  };
}

/**
 * The fastest a point's drift can speed up, in window pixels per unit of time offset squared:
 * the displacement is the noise times 2A.
 */
export const MAX_BEND = 2 * AMPLITUDE * NOISE_BEND;

// As displaceX and displaceY, to the last bit, with how fast each coordinate moves.
function movePoints(from: Float64Array, to: Float64Array, speed: Float64Array, offset: number, m: number) {
  const a = AMPLITUDE;
  const f = FREQUENCY;
  for (let i = 0; i < from.length; i += 2) {
    const px = from[i];
    const py = from[i + 1];
    to[i] = px + (fractalNoiseWithSlope(px * f + m, py * f, true) - 0.5) * 2 * a;
    speed[offset + i] = noiseSlope * 2 * a;
    to[i + 1] = py + (fractalNoiseWithSlope(px * f + 9.1, py * f - m, false) - 0.5) * 2 * a;
    speed[offset + i + 1] = -noiseSlope * 2 * a;
  }
}

/** Moves every corner and centre to where the noise field puts it at time offset m. */
export function moveFrame(comb: Honeycomb, m: number): void {
  movePoints(comb.base, comb.moved, comb.speed, 0, m);
  movePoints(comb.centres, comb.dots, comb.speed, comb.base.length, m);
  comb.movedAt = m;
}

/** Clears the canvas and adds the moved frame: every outline in one stroke, then the dots. */
function paintFrame(ctx: FrameContext, comb: Honeycomb, line: string, dot: string): void {
  const { layout, corners, moved, dots } = comb;
  ctx.setTransform(layout.ratio, 0, 0, layout.ratio, 0, 0);
  ctx.globalCompositeOperation = 'source-over';
  ctx.clearRect(0, 0, layout.width, layout.height);
  ctx.globalCompositeOperation = 'lighter';

  ctx.beginPath();
  for (let j = 0; j < corners.length; j += 6) {
    let v = 2 * corners[j];
    ctx.moveTo(moved[v], moved[v + 1]);
    for (let n = 1; n < 6; n++) {
      v = 2 * corners[j + n];
      ctx.lineTo(moved[v], moved[v + 1]);
    }
    ctx.closePath();
  }
  ctx.strokeStyle = line;
  ctx.lineWidth = LINE_WIDTH;
  // Three edges meet at every inner corner and cover its join whatever its shape, so bevel
  // joins paint the same pixels as round ones, and WebKit strokes them in two thirds the time.
  ctx.lineJoin = 'bevel';
  ctx.stroke();

  // Dots never overlap, so one filled path adds the same light as one fill per dot.
  ctx.beginPath();
  for (let i = 0; i < dots.length; i += 2) {
    const x = dots[i];
    const y = dots[i + 1];
    ctx.moveTo(x + DOT_RADIUS, y);
    ctx.arc(x, y, DOT_RADIUS, 0, Math.PI * 2);
  }
  ctx.fillStyle = dot;
  ctx.fill();

  if (comb.drawn.length !== moved.length + dots.length) comb.drawn = new Float64Array(moved.length + dots.length);
  comb.drawn.set(moved);
  comb.drawn.set(dots, moved.length);
}

/** Clears the canvas and adds one frame at time offset m. */
export function drawFrame(ctx: FrameContext, comb: Honeycomb, m: number, line: string, dot: string): void {
  moveFrame(comb, m);
  paintFrame(ctx, comb, line, dot);
}

/**
 * How far, in window pixels, the point that moved most has gone since the frame last drawn
 * (Infinity before the first). The drift is slow: most points move a few hundredths of a
 * pixel per frame, so most frames would paint what is already on the canvas.
 */
function shiftSinceDrawn(comb: Honeycomb): number {
  const { moved, dots, drawn } = comb;
  if (drawn.length !== moved.length + dots.length) return Infinity;
  let most = 0;
  for (let i = 0; i < moved.length; i++) most = Math.max(most, Math.abs(moved[i] - drawn[i]));
  const offset = moved.length;
  for (let i = 0; i < dots.length; i++) most = Math.max(most, Math.abs(dots[i] - drawn[offset + i]));
  return most;
}

/**
 * For how long after the time offset of `moved` every point is sure to stay within `tolerance`
 * of where it was last drawn: a point at e from it moving at v is at most
 * |e| + |v|·t + MAX_BEND·t²/2 away after t, and no point moves faster than MAX_DRIFT.
 */
function quietSpan(comb: Honeycomb, tolerance: number, shift: number): number {
  const { moved, dots, drawn, speed } = comb;
  let span = Infinity;
  for (let i = 0; i < speed.length; i++) {
    const e = i < moved.length ? moved[i] - drawn[i] : dots[i - moved.length] - drawn[i];
    const room = tolerance - Math.abs(e);
    const v = Math.abs(speed[i]);
    // The positive root of MAX_BEND/2·t² + v·t - room, written so that nothing cancels.
    span = Math.min(span, (2 * room) / (v + Math.sqrt(v * v + 2 * MAX_BEND * room)));
  }
  return Math.max(span, (tolerance - shift) / MAX_DRIFT);
}

/**
 * Whether the frame at time offset m must be painted: some point would land at least
 * `MOTION_TOLERANCE` of a device pixel away from where it was last painted. Leaves the points
 * moved to m when it had to look.
 */
function mustPaint(comb: Honeycomb, m: number): boolean {
  // Until then no point can have moved far enough: no need to look.
  if (m < comb.quietUntil) return false;
  if (comb.movedAt !== m) moveFrame(comb, m);
  const tolerance = MOTION_TOLERANCE / comb.layout.ratio;
  const shift = shiftSinceDrawn(comb);
  if (shift < tolerance) {
    comb.quietUntil = m + quietSpan(comb, tolerance, shift);
    return false;
  }
  return true;
}

/**
 * One tick of the frame loop at time offset m: the frame is painted only when some point would
 * land at least `MOTION_TOLERANCE` of a device pixel away from where it was last painted, so
 * what is on screen never differs from the exact frame by more than that.
 */
export function drawIfMoved(ctx: FrameContext, comb: Honeycomb, m: number, line: string, dot: string): boolean {
  if (!mustPaint(comb, m)) return false;
  paintFrame(ctx, comb, line, dot);
  comb.quietUntil = m + quietSpan(comb, MOTION_TOLERANCE / comb.layout.ratio, 0);
  return true;
}

/**
 * In how many ticks after `tick` drawIfMoved will next paint, looking at most `limit` ticks
 * ahead (then `limit`). Working it out here, all at once, lets the loop sleep through the ticks
 * in between instead of waking for each; the positions of the tick found are kept for its paint.
 */
export function ticksToNextPaint(comb: Honeycomb, tick: number, limit: number): number {
  for (let k = 1; k < limit; k++) if (mustPaint(comb, timeOffset(tick + k))) return k;
  return limit;
}
