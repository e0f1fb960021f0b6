// The animated honeycomb behind every screen: a full-window canvas under the page content.
import { backdropColor, lighten, rgba } from './color';
import { displace } from './noise';
import {
  AMPLITUDE,
  DOT_RADIUS,
  FREQUENCY,
  LINE_WIDTH,
  OPACITY,
  RADIUS,
  RESIZE_DELAY_MS,
  TIME_STEP,
  computeLayout,
  hexCentre,
  hexCorners,
  type Layout,
} from './layout';

export interface BackdropHandle {
  canvas: HTMLCanvasElement;
  /** True when the system asked for reduced motion: nothing is ever drawn. */
  still: boolean;
}

function drawFrame(ctx: CanvasRenderingContext2D, layout: Layout, m: number, line: string, dot: string) {
  ctx.setTransform(layout.ratio, 0, 0, layout.ratio, 0, 0);
  ctx.globalCompositeOperation = 'source-over';
  ctx.clearRect(0, 0, layout.width, layout.height);
  ctx.globalCompositeOperation = 'lighter';

  ctx.beginPath();
  for (let c = 0; c < layout.cols; c++) {
    for (let k = 0; k < layout.rows; k++) {
      const [cx, cy] = hexCentre(layout, c, k);
      const corners = hexCorners(cx, cy, RADIUS);
      for (let n = 0; n < 6; n++) {
        const [x, y] = displace(corners[n][0], corners[n][1], m, FREQUENCY, AMPLITUDE);
        if (n === 0) ctx.moveTo(x, y);
        else ctx.lineTo(x, y);
      }
      ctx.closePath();
    }
  }
  ctx.strokeStyle = line;
  ctx.lineWidth = LINE_WIDTH;
  ctx.lineJoin = 'round';
  ctx.stroke();

  // Dots never overlap, so one filled path adds the same light as one fill per dot.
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

/** Creates the canvas, attaches it to the body and, unless motion is reduced, animates it. */
export function HexBackdrop(win: Window = window): BackdropHandle {
  const doc = win.document;
  const canvas = doc.createElement('canvas');
  canvas.className = 'backdrop';
  canvas.setAttribute('aria-hidden', 'true');
  const still = win.matchMedia?.('(prefers-reduced-motion: reduce)').matches ?? false;

  let layout = computeLayout(win.innerWidth, win.innerHeight, win.devicePixelRatio);
  const applyLayout = () => {
    layout = computeLayout(win.innerWidth, win.innerHeight, win.devicePixelRatio);
    canvas.width = layout.canvasWidth;
    canvas.height = layout.canvasHeight;
  };
  applyLayout();

  let resizeTimer: ReturnType<typeof setTimeout> | undefined;
  win.addEventListener('resize', () => {
    clearTimeout(resizeTimer);
    resizeTimer = setTimeout(applyLayout, RESIZE_DELAY_MS);
  });

  const attach = () => doc.body.appendChild(canvas);
  if (doc.body) attach();
  else doc.addEventListener('DOMContentLoaded', attach, { once: true });

  if (!still) {
    const root = win.getComputedStyle(doc.documentElement);
    const colour = backdropColor(root.getPropertyValue('--accent'), root.getPropertyValue('--amber'));
    const line = rgba(colour, OPACITY);
    const dot = rgba(lighten(colour, 0.4), OPACITY);
    const ctx = canvas.getContext('2d');
    let t = 0;
    let first = true;
    const frame = () => {
      if (first) {
        first = false;
        canvas.style.opacity = '1';
      }
      t += TIME_STEP;
      if (ctx) drawFrame(ctx, layout, 0.05 * t, line, dot);
      win.requestAnimationFrame(frame);
    };
    win.requestAnimationFrame(frame);
  }
  return { canvas, still };
}
