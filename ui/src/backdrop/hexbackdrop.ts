// The animated honeycomb behind every screen: a full-window canvas under the page content.
// Where the platform allows, a worker draws it so that frames never hold up the page.
import { backdropColor, lighten, rgba } from './color';
import { buildHoneycomb, drawIfMoved } from './honeycomb';
import { OPACITY, RESIZE_DELAY_MS, TIME_STEP, computeLayout, type Layout } from './layout';
import type { FromWorker, ToWorker } from './messages';

export interface BackdropHandle {
  /** The canvas on the page now (a fresh one replaces it if the worker fails). */
  readonly canvas: HTMLCanvasElement;
  /** True when the system asked for reduced motion: nothing is ever drawn. */
  still: boolean;
  /** Who draws: nobody (reduced motion), a worker, or the page itself. */
  readonly drawer: 'none' | 'worker' | 'page';
}

function createCanvas(doc: Document): HTMLCanvasElement {
  const canvas = doc.createElement('canvas');
  canvas.className = 'backdrop';
  canvas.setAttribute('aria-hidden', 'true');
  return canvas;
}

function sizeCanvas(canvas: HTMLCanvasElement, layout: Layout) {
  canvas.width = layout.canvasWidth;
  canvas.height = layout.canvasHeight;
}

/** Creates the canvas, attaches it to the body and, unless motion is reduced, animates it. */
export function HexBackdrop(win: Window = window): BackdropHandle {
  const doc = win.document;
  let canvas = createCanvas(doc);
  const still = win.matchMedia?.('(prefers-reduced-motion: reduce)').matches ?? false;
  let drawer: BackdropHandle['drawer'] = 'none';

  let layout = computeLayout(win.innerWidth, win.innerHeight, win.devicePixelRatio);
  // Where a new layout goes: the canvas itself, the worker, or the page's own frame loop.
  let relayout = (l: Layout) => sizeCanvas(canvas, l);
  relayout(layout);

  let resizeTimer: ReturnType<typeof setTimeout> | undefined;
  win.addEventListener('resize', () => {
    clearTimeout(resizeTimer);
    resizeTimer = setTimeout(() => {
      layout = computeLayout(win.innerWidth, win.innerHeight, win.devicePixelRatio);
      relayout(layout);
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

    const drawHere = () => {
      drawer = 'page';
      const ctx = canvas.getContext('2d');
      let comb = buildHoneycomb(layout);
      relayout = (l) => {
        sizeCanvas(canvas, l);
        comb = buildHoneycomb(l);
      };
      let t = 0;
      let first = true;
      const frame = () => {
        if (first) {
          first = false;
          canvas.style.opacity = '1';
        }
        t += TIME_STEP;
        if (ctx) drawIfMoved(ctx, comb, 0.05 * t, line, dot);
        win.requestAnimationFrame(frame);
      };
      win.requestAnimationFrame(frame);
    };

    const drawInWorker = (): boolean => {
      if (typeof Worker !== 'function' || typeof canvas.transferControlToOffscreen !== 'function') return false;
      let worker: Worker;
      try {
        worker = new Worker(new URL('./backdropworker.ts', import.meta.url), { type: 'module' });
      } catch {
        return false;
      }
      let offscreen: OffscreenCanvas;
      try {
        offscreen = canvas.transferControlToOffscreen();
      } catch {
        worker.terminate();
        return false;
      }
      drawer = 'worker';
      let failed = false;
      // A handed-over canvas never gives a 2D context again, so the page draws on a fresh one.
      const fail = () => {
        if (failed) return;
        failed = true;
        worker.terminate();
        const fresh = createCanvas(doc);
        canvas.replaceWith(fresh);
        canvas = fresh;
        sizeCanvas(canvas, layout);
        drawHere();
      };
      worker.addEventListener('error', fail);
      worker.addEventListener('messageerror', fail);
      worker.addEventListener('message', (event: MessageEvent<FromWorker>) => {
        if (failed) return;
        if (event.data.kind === 'shown') canvas.style.opacity = '1';
        else if (event.data.kind === 'failed') fail();
      });
      const send = (message: ToWorker, transfer: Transferable[] = []) => worker.postMessage(message, transfer);
      relayout = (l) => send({ kind: 'layout', layout: l });
      send({ kind: 'start', canvas: offscreen, layout, line, dot }, [offscreen]);
      return true;
    };

    if (!drawInWorker()) drawHere();
  }
  return {
    get canvas() {
      return canvas;
    },
    still,
    get drawer() {
      return drawer;
    },
  };
}
