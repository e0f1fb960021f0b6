// The animated honeycomb behind every screen: a full-window canvas under the page content,
// drawn on the page's own frames. (A worker would cost a whole second script engine's memory,
// while drawing is a small part of a frame and happens only once a point has moved;
// bench/window_bench.py checks the processor use of the idle sign-in screen.)
import { backdropColor, lighten, rgba } from './color';
import { runFrameLoop } from './frame-loop';
import { buildHoneycomb, drawIfMoved, ticksToNextPaint } from './honeycomb';
import { OPACITY, RESIZE_DELAY_MS, computeLayout, timeOffset, type Layout } from './layout';

export interface BackdropHandle {
  readonly canvas: HTMLCanvasElement;
  /** True when the system asked for reduced motion: nothing is ever drawn. */
  still: boolean;
}

// The longest the loop sleeps without looking again (two seconds), in case nothing moves.
const LOOK_AHEAD_TICKS = 120;

function sizeCanvas(canvas: HTMLCanvasElement, layout: Layout) {
  canvas.width = layout.canvasWidth;
  canvas.height = layout.canvasHeight;
}

/** Creates the canvas, attaches it to the body and, unless motion is reduced, animates it. */
export function HexBackdrop(win: Window = window): BackdropHandle {
  const doc = win.document;
  const canvas = doc.createElement('canvas');
  canvas.className = 'backdrop';
  canvas.setAttribute('aria-hidden', 'true');
  const still = win.matchMedia?.('(prefers-reduced-motion: reduce)').matches ?? false;

  let layout = computeLayout(win.innerWidth, win.innerHeight, win.devicePixelRatio);
  sizeCanvas(canvas, layout);
  let comb = still ? null : buildHoneycomb(layout);

  let repaint = () => {};
  let resizeTimer: ReturnType<typeof setTimeout> | undefined;
  win.addEventListener('resize', () => {
    clearTimeout(resizeTimer);
    resizeTimer = setTimeout(() => {
      layout = computeLayout(win.innerWidth, win.innerHeight, win.devicePixelRatio);
      sizeCanvas(canvas, layout);
      if (comb) {
        comb = buildHoneycomb(layout);
        // Resizing cleared the canvas: paint now rather than when the loop next wakes.
        repaint();
      }
    }, RESIZE_DELAY_MS);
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
    let tick = 0;
    let first = true;
    repaint = () => {
      if (ctx && comb) drawIfMoved(ctx, comb, timeOffset(tick), line, dot);
    };
    runFrameLoop(win, (ticks) => {
      if (first) {
        first = false;
        canvas.style.opacity = '1';
      }
      tick += ticks;
      if (!ctx || !comb) return 1;
      drawIfMoved(ctx, comb, timeOffset(tick), line, dot);
      return ticksToNextPaint(comb, tick, LOOK_AHEAD_TICKS);
    });
  }
  return { canvas, still };
}
