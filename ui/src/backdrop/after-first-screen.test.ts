// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { afterFirstScreen } from './after-first-screen';

// A window whose animation frames run only when the test says so.
function framedWindow() {
  let frames: FrameRequestCallback[] = [];
  const win = {
    requestAnimationFrame: (callback: FrameRequestCallback) => frames.push(callback),
    setTimeout: (fn: () => void, ms: number) => setTimeout(fn, ms),
    clearTimeout: (id: number) => clearTimeout(id),
  } as unknown as Window;
  const nextFrame = () => {
    const due = frames;
    frames = [];
    due.forEach((callback) => callback(0));
  };
  return { win, nextFrame };
}

// MutationObserver callbacks run as microtasks.
const settle = () => Promise.resolve();

describe('afterFirstScreen', () => {
  let root: HTMLElement;
  beforeEach(() => {
    vi.useFakeTimers();
    root = document.createElement('div');
    root.appendChild(document.createElement('section')).className = 'toasts';
  });
  afterEach(() => vi.useRealTimers());

  it('starts two frames after the screen appears, not before, and once', async () => {
    const { win, nextFrame } = framedWindow();
    const start = vi.fn();
    afterFirstScreen(root, '.signin, .console', start, win);
    nextFrame();
    await settle();
    expect(start).not.toHaveBeenCalled();

    root.appendChild(document.createElement('div')).className = 'signin';
    await settle();
    nextFrame();
    expect(start).not.toHaveBeenCalled();
    nextFrame();
    expect(start).toHaveBeenCalledTimes(1);

    root.appendChild(document.createElement('div')).className = 'console';
    await settle();
    nextFrame();
    nextFrame();
    vi.advanceTimersByTime(5000);
    expect(start).toHaveBeenCalledTimes(1);
  });

  it('starts after two frames when the screen is already there', () => {
    root.appendChild(document.createElement('div')).className = 'console';
    const { win, nextFrame } = framedWindow();
    const start = vi.fn();
    afterFirstScreen(root, '.signin, .console', start, win);
    nextFrame();
    expect(start).not.toHaveBeenCalled();
    nextFrame();
    expect(start).toHaveBeenCalledTimes(1);
  });

  it('starts at the limit when no screen comes, and not again when one does', async () => {
    const { win, nextFrame } = framedWindow();
    const start = vi.fn();
    afterFirstScreen(root, '.signin, .console', start, win, 1500);
    vi.advanceTimersByTime(1499);
    expect(start).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(start).toHaveBeenCalledTimes(1);

    root.appendChild(document.createElement('div')).className = 'signin';
    await settle();
    nextFrame();
    nextFrame();
    expect(start).toHaveBeenCalledTimes(1);
  });
});
