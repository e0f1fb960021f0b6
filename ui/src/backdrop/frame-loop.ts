// The backdrop's frame loop on the page: one tick per display frame while something may move,
// a timer through ticks that cannot paint, and nothing at all while the window is out of sight.

/** What the desktop shell sends when its window is covered, minimised or shown again. */
export const WINDOW_VISIBILITY_EVENT = 'quillet-window-visibility';

/** A tick is 1/60 s of the animation's time. */
export const TICK_MS = 1000 / 60;

/** The parts of the window the loop uses. */
export type LoopWindow = Pick<
  Window,
  'document' | 'requestAnimationFrame' | 'cancelAnimationFrame' | 'setTimeout' | 'clearTimeout' | 'addEventListener'
>;

/**
 * Calls `tick(n)` on animation frames, n being the ticks since the last call. `tick` returns in
 * how many ticks the next one may paint (1: the very next); the loop sleeps through the ticks
 * between on a timer rather than waking for each frame. While the document is hidden or the
 * shell reports the window out of sight, no tick runs and the animation's time stands still.
 */
export function runFrameLoop(win: LoopWindow, tick: (ticks: number) => number): void {
  const doc = win.document;
  let frame: number | undefined;
  let timer: ReturnType<typeof setTimeout> | undefined;
  let owed = 1;
  let shellHidden = false;

  const paused = () => doc.visibilityState === 'hidden' || shellHidden;
  const onFrame = () => {
    frame = undefined;
    const next = tick(owed);
    owed = 1;
    // The wait ends on a real frame, so paints stay on the display's frames.
    if (next > 1) {
      timer = win.setTimeout(
        () => {
          timer = undefined;
          owed = next;
          frame = win.requestAnimationFrame(onFrame);
        },
        (next - 1) * TICK_MS,
      );
    } else {
      frame = win.requestAnimationFrame(onFrame);
    }
  };
  const stop = () => {
    if (frame !== undefined) win.cancelAnimationFrame(frame);
    if (timer !== undefined) win.clearTimeout(timer);
    frame = timer = undefined;
  };
  const update = () => {
    if (paused()) stop();
    else if (frame === undefined && timer === undefined) frame = win.requestAnimationFrame(onFrame);
  };
  doc.addEventListener('visibilitychange', update);
  win.addEventListener(WINDOW_VISIBILITY_EVENT, (event: Event) => {
    shellHidden = (event as CustomEvent<unknown>).detail === 'hidden';
    update();
  });
  update();
}
