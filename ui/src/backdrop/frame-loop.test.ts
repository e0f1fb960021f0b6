import { afterEach, describe, expect, it, vi } from 'vitest';
import { TICK_MS, WINDOW_VISIBILITY_EVENT, runFrameLoop, type LoopWindow } from './frame-loop';

// A window whose animation frames run only when the test says so, on fake timers.
function fakeWindow(visibility: DocumentVisibilityState = 'visible') {
  const frames = new Map<number, () => void>();
  let nextId = 1;
  const docListeners: Record<string, Array<() => void>> = {};
  const winListeners: Record<string, Array<(e: Event) => void>> = {};
  const doc = {
    visibilityState: visibility,
    addEventListener: (type: string, fn: () => void) => (docListeners[type] ??= []).push(fn),
  };
  const win = {
    document: doc,
    requestAnimationFrame: (fn: () => void) => {
      frames.set(nextId, fn);
      return nextId++;
    },
    cancelAnimationFrame: (id: number) => frames.delete(id),
    setTimeout: (fn: () => void, ms: number) => setTimeout(fn, ms),
    clearTimeout: (id: ReturnType<typeof setTimeout>) => clearTimeout(id),
    addEventListener: (type: string, fn: (e: Event) => void) => (winListeners[type] ??= []).push(fn),
  };
  const runFrames = () => {
    const due = [...frames.values()];
    frames.clear();
    due.forEach((fn) => fn());
  };
  const setDocument = (state: DocumentVisibilityState) => {
    doc.visibilityState = state;
    docListeners.visibilitychange?.forEach((fn) => fn());
  };
  const shellSays = (detail: string) =>
    winListeners[WINDOW_VISIBILITY_EVENT]?.forEach((fn) => fn(new CustomEvent(WINDOW_VISIBILITY_EVENT, { detail })));
  return { win: win as unknown as LoopWindow, frames, runFrames, setDocument, shellSays };
}

describe('backdrop frame loop', () => {
  afterEach(() => vi.useRealTimers());

  it('ticks once per frame while every tick may paint', () => {
    vi.useFakeTimers();
    const { win, frames, runFrames } = fakeWindow();
    const ticks: number[] = [];
    runFrameLoop(win, (n) => (ticks.push(n), 1));
    expect(frames.size).toBe(1);
    for (let i = 0; i < 3; i++) runFrames();
    expect(ticks).toEqual([1, 1, 1]);
    expect(frames.size).toBe(1);
  });

  it('waits on a timer through ticks that cannot paint and counts them on the next', () => {
    vi.useFakeTimers();
    const { win, frames, runFrames } = fakeWindow();
    const ticks: number[] = [];
    const answers = [4, 1];
    runFrameLoop(win, (n) => (ticks.push(n), answers.shift() ?? 1));
    runFrames();
    expect(ticks).toEqual([1]);
    expect(frames.size).toBe(0);
    vi.advanceTimersByTime(3 * TICK_MS - 1);
    expect(frames.size).toBe(0);
    vi.advanceTimersByTime(1);
    expect(frames.size).toBe(1);
    runFrames();
    expect(ticks).toEqual([1, 4]);
    runFrames();
    expect(ticks).toEqual([1, 4, 1]);
  });

  it('stops while the document is hidden and goes on where it was once shown', () => {
    vi.useFakeTimers();
    const { win, frames, runFrames, setDocument } = fakeWindow();
    const ticks: number[] = [];
    const answers = [1, 5];
    runFrameLoop(win, (n) => (ticks.push(n), answers.shift() ?? 1));
    runFrames();
    setDocument('hidden');
    expect(frames.size).toBe(0);
    runFrames();
    // Hidden during a wait: the timer is dropped too.
    setDocument('visible');
    runFrames();
    expect(ticks).toEqual([1, 1]);
    setDocument('hidden');
    vi.advanceTimersByTime(60_000);
    expect(frames.size).toBe(0);
    expect(ticks).toEqual([1, 1]);
    setDocument('visible');
    expect(frames.size).toBe(1);
    runFrames();
    expect(ticks).toEqual([1, 1, 1]);
    // A second "visible" asks for no second frame.
    setDocument('visible');
    expect(frames.size).toBe(1);
  });

  it('stops while the shell reports its window out of sight, whatever the document says', () => {
    vi.useFakeTimers();
    const { win, frames, runFrames, setDocument, shellSays } = fakeWindow();
    const ticks: number[] = [];
    runFrameLoop(win, (n) => (ticks.push(n), 1));
    runFrames();
    shellSays('hidden');
    expect(frames.size).toBe(0);
    vi.advanceTimersByTime(1000);
    setDocument('visible');
    expect(frames.size).toBe(0);
    shellSays('visible');
    expect(frames.size).toBe(1);
    setDocument('hidden');
    shellSays('visible');
    expect(frames.size).toBe(0);
    setDocument('visible');
    runFrames();
    expect(ticks).toEqual([1, 1]);
  });

  it('does not start while the document is hidden', () => {
    vi.useFakeTimers();
    const { win, frames, runFrames, setDocument } = fakeWindow('hidden');
    const tick = vi.fn(() => 1);
    runFrameLoop(win, tick);
    expect(frames.size).toBe(0);
    setDocument('visible');
    runFrames();
    expect(tick).toHaveBeenCalledWith(1);
  });
});
