// The drawing worker's side: runs the frame loop on the canvas the page handed over.
import { buildHoneycomb, drawIfMoved, type FrameContext, type Honeycomb } from './honeycomb';
import { TIME_STEP, type Layout } from './layout';
import type { FromWorker, ToWorker } from './messages';

/** The parts of a worker's global scope the loop uses. */
export interface WorkerScope {
  onmessage: ((event: MessageEvent<ToWorker>) => void) | null;
  postMessage(message: FromWorker): void;
  requestAnimationFrame?: (callback: () => void) => number;
}

// Without animation frames in the worker, a timer at about the display's rate.
const FALLBACK_FRAME_MS = 16;

export function serveBackdrop(scope: WorkerScope): void {
  let canvas: OffscreenCanvas | null = null;
  let ctx: FrameContext | null = null;
  let comb: Honeycomb | null = null;
  let line = '';
  let dot = '';
  let t = 0;
  let first = true;

  const nextFrame = (fn: () => void) => {
    if (typeof scope.requestAnimationFrame === 'function') scope.requestAnimationFrame(fn);
    else setTimeout(fn, FALLBACK_FRAME_MS);
  };
  const applyLayout = (layout: Layout) => {
    if (!canvas) return;
    canvas.width = layout.canvasWidth;
    canvas.height = layout.canvasHeight;
    comb = buildHoneycomb(layout);
  };
  const frame = () => {
    if (first) {
      first = false;
      scope.postMessage({ kind: 'shown' });
    }
    t += TIME_STEP;
    if (ctx && comb) drawIfMoved(ctx, comb, 0.05 * t, line, dot);
    nextFrame(frame);
  };

  scope.onmessage = (event) => {
    const message = event.data;
    if (message.kind === 'start') {
      if (canvas) return;
      canvas = message.canvas;
      ctx = canvas.getContext('2d');
      if (!ctx) {
        scope.postMessage({ kind: 'failed', reason: 'the offscreen canvas has no 2D context' });
        return;
      }
      line = message.line;
      dot = message.dot;
      applyLayout(message.layout);
      nextFrame(frame);
    } else if (message.kind === 'layout') {
      applyLayout(message.layout);
    }
  };
}
