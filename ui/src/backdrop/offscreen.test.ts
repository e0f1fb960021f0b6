import { afterEach, describe, expect, it, vi } from 'vitest';
import { buildHoneycomb, drawFrame, type FrameContext } from './honeycomb';
import { TIME_STEP, computeLayout } from './layout';
import type { FromWorker, ToWorker } from './messages';
import { serveBackdrop, type WorkerScope } from './offscreen';
import { recorder } from './context-recorder';

function fakeWorker(withFrames: boolean, ctx: FrameContext | null) {
  const posted: FromWorker[] = [];
  const frames: Array<() => void> = [];
  const scope: WorkerScope = {
    onmessage: null,
    postMessage: (m) => posted.push(m),
    ...(withFrames ? { requestAnimationFrame: (fn: () => void) => frames.push(fn) } : {}),
  };
  serveBackdrop(scope);
  const canvas = { width: 300, height: 150, getContext: vi.fn(() => ctx) };
  const send = (message: ToWorker) => scope.onmessage!({ data: message } as MessageEvent<ToWorker>);
  return { posted, frames, canvas: canvas as typeof canvas & OffscreenCanvas, send };
}

describe('drawing worker', () => {
  afterEach(() => vi.useRealTimers());

  it('sizes the handed-over canvas, reports the first frame and draws each frame a step later', () => {
    const drawn = recorder();
    const { posted, frames, canvas, send } = fakeWorker(true, drawn.ctx);
    const layout = computeLayout(1000, 600, 2);
    send({ kind: 'start', canvas, layout, line: 'L', dot: 'D' });
    expect([canvas.width, canvas.height]).toEqual([2000, 1200]);
    expect(canvas.getContext).toHaveBeenCalledWith('2d');
    expect(posted).toEqual([]);
    expect(frames).toHaveLength(1);

    frames.shift()!();
    expect(posted).toEqual([{ kind: 'shown' }]);
    const want = recorder();
    drawFrame(want.ctx, buildHoneycomb(layout), 0.05 * TIME_STEP, 'L', 'D');
    expect(drawn.calls).toEqual(want.calls);

    drawn.calls.length = 0;
    send({ kind: 'layout', layout: computeLayout(500, 400, 2) });
    expect([canvas.width, canvas.height]).toEqual([1000, 800]);
    frames.shift()!();
    expect(posted).toHaveLength(1);
    const next = recorder();
    drawFrame(next.ctx, buildHoneycomb(computeLayout(500, 400, 2)), 0.05 * 2 * TIME_STEP, 'L', 'D');
    expect(drawn.calls).toEqual(next.calls);
    expect(frames).toHaveLength(1);
  });

  it('falls back to a 16 ms timer without animation frames, and ignores a second canvas', () => {
    vi.useFakeTimers();
    const drawn = recorder();
    const { posted, canvas, send } = fakeWorker(false, drawn.ctx);
    send({ kind: 'start', canvas, layout: computeLayout(100, 60, 1), line: 'L', dot: 'D' });
    const other = { width: 1, height: 1, getContext: vi.fn() };
    send({
      kind: 'start',
      canvas: other as unknown as OffscreenCanvas,
      layout: computeLayout(100, 60, 1),
      line: 'L',
      dot: 'D',
    });
    expect(other.getContext).not.toHaveBeenCalled();
    vi.advanceTimersByTime(15);
    expect(posted).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(posted).toEqual([{ kind: 'shown' }]);
    // Later ticks paint only once the drift has moved some point far enough.
    const strokes = () => drawn.calls.filter((c) => c[0] === 'stroke').length;
    vi.advanceTimersByTime(32);
    expect(strokes()).toBe(1);
    vi.advanceTimersByTime(16 * 300);
    expect(strokes()).toBeGreaterThan(1);
    expect(strokes()).toBeLessThan(150);
  });

  it('reports failure when the canvas gives no 2D context', () => {
    const { posted, frames, canvas, send } = fakeWorker(true, null);
    send({ kind: 'start', canvas, layout: computeLayout(100, 60, 1), line: 'L', dot: 'D' });
    expect(posted).toEqual([{ kind: 'failed', reason: 'the offscreen canvas has no 2D context' }]);
    expect(frames).toHaveLength(0);
  });
});
