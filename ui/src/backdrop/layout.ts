// Tuning of the honeycomb and its layout for a window size.
export const INTENSITY = 0.26;
export const SPEED = 0.52;
export const DENSITY = 1;

export const FREQUENCY = 0.0009 + 0.0026 * DENSITY;
export const AMPLITUDE = 6 + 34 * INTENSITY;
export const OPACITY = INTENSITY * 0.5;
export const RADIUS = Math.max(26, 78 - 42 * DENSITY) * 0.62;
export const TIME_STEP = 0.02 * (0.15 + 1.6 * SPEED);
export const LINE_WIDTH = 0.8;
export const DOT_RADIUS = 0.9;
/** The noise's time offset at a tick of the animation: each tick moves the drift on one step. */
export function timeOffset(tick: number): number {
  return 0.05 * tick * TIME_STEP;
}
export const RESIZE_DELAY_MS = 150;
export const MAX_PIXEL_RATIO = 2;
/** How far a point may lag behind its exact place before the frame is painted again, in device pixels. */
export const MOTION_TOLERANCE = 0.25;

export interface Layout {
  width: number;
  height: number;
  ratio: number;
  /** Backing store size in device pixels. */
  canvasWidth: number;
  canvasHeight: number;
  colStep: number;
  rowStep: number;
  cols: number;
  rows: number;
}

export function pixelRatio(devicePixelRatio: number | undefined): number {
  const r = devicePixelRatio && devicePixelRatio > 0 ? devicePixelRatio : 1;
  return Math.min(r, MAX_PIXEL_RATIO);
}

export function computeLayout(width: number, height: number, devicePixelRatio: number | undefined, r = RADIUS): Layout {
  const ratio = pixelRatio(devicePixelRatio);
  const colStep = 1.5 * r;
  const rowStep = Math.sqrt(3) * r;
  return {
    width,
    height,
    ratio,
    canvasWidth: Math.max(1, Math.floor(width * ratio)),
    canvasHeight: Math.max(1, Math.floor(height * ratio)),
    colStep,
    rowStep,
    cols: Math.ceil(width / colStep) + 2,
    rows: Math.ceil(height / rowStep) + 2,
  };
}

/** Centre of the hexagon in column c, row k: odd columns sit half a row lower. */
export function hexCentre(layout: Layout, c: number, k: number): [number, number] {
  return [c * layout.colStep, k * layout.rowStep + (c % 2 === 1 ? layout.rowStep / 2 : 0)];
}

/** The six corners of a flat-topped hexagon, at 0°, 60°, …, 300°. */
export function hexCorners(cx: number, cy: number, r = RADIUS): Array<[number, number]> {
  const out: Array<[number, number]> = [];
  for (let n = 0; n < 6; n++) {
    const angle = (Math.PI / 3) * n;
    out.push([cx + r * Math.cos(angle), cy + r * Math.sin(angle)]);
  }
  return out;
}
