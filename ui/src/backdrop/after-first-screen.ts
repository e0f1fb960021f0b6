/**
 * Calls `start` once an element matching `screen` is under `root` and a frame holding it has
 * been drawn, or after `limitMs` whatever happened. Starting the backdrop's worker and drawing
 * its first frames costs more than the whole first screen, and the backdrop fades in anyway.
 */
export function afterFirstScreen(
  root: Element,
  screen: string,
  start: () => void,
  win: Window = window,
  limitMs = 2000,
): void {
  let done = false;
  const go = () => {
    if (done) return;
    done = true;
    observer.disconnect();
    win.clearTimeout(timer);
    start();
  };
  // Two frames: the first holds the screen, the second begins once it has been drawn.
  const afterItIsDrawn = () => {
    observer.disconnect();
    win.requestAnimationFrame(() => win.requestAnimationFrame(go));
  };
  const observer = new MutationObserver(() => {
    if (root.querySelector(screen)) afterItIsDrawn();
  });
  const timer = win.setTimeout(go, limitMs);
  if (root.querySelector(screen)) afterItIsDrawn();
  else observer.observe(root, { childList: true, subtree: true });
}
