// The start-up probe of the benchmark window (quillet-admin-bench), run in a world of its own so
// that the page and the bridge are untouched. Two animation frames after the sign-in screen's
// password field appears, the frame holding it has been drawn. It reports, in ms after the
// navigation started: the document's arrival, DOM ready, the fonts ready, the field in the page
// and the frame painted. (The engine keeps no resource timings for the page's own scheme.)

export type StartupPhases = { html: number; domReady: number; fontsReady: number; shown: number; painted: number };

// The parts of the window the probe reads.
export type ProbeWindow = {
  document: Document;
  performance: Pick<Performance, 'now' | 'getEntriesByType'>;
  requestAnimationFrame: (callback: FrameRequestCallback) => number;
  MutationObserver: typeof MutationObserver;
};

// The password field, or the placeholder a build without the page shows instead.
const SIGN_IN_SHOWN = 'input[type="password"], #quillet-placeholder';

// Posts the phases as JSON text, once, when the sign-in screen has been painted.
export function installBenchProbe(win: ProbeWindow, post: (phases: string) => void): void {
  const { document, performance } = win;
  const shownInPage = () => document.querySelector(SIGN_IN_SHOWN) !== null;
  let fontsReady = 0;
  void document.fonts.ready.then(() => {
    fontsReady = performance.now();
  });
  const report = () => {
    const shown = performance.now();
    win.requestAnimationFrame(() =>
      win.requestAnimationFrame(() => {
        const [navigation] = performance.getEntriesByType('navigation') as PerformanceNavigationTiming[];
        const phases: StartupPhases = {
          html: navigation ? navigation.responseEnd : 0,
          domReady: navigation ? navigation.domContentLoadedEventEnd : 0,
          fontsReady,
          shown,
          painted: performance.now(),
        };
        post(JSON.stringify(phases));
      }),
    );
  };
  if (shownInPage()) {
    report();
    return;
  }
  const observer = new win.MutationObserver(() => {
    if (!shownInPage()) return;
    observer.disconnect();
    report();
  });
  observer.observe(document, { childList: true, subtree: true });
}
