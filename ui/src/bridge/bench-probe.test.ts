import { describe, expect, it } from 'vitest';
import { installBenchProbe, type ProbeWindow } from './bench-probe';

// A document with its fonts still loading, a clock that reads 10, 20, 30... ms, and frames that
// run only when the test says so.
function probeWindow(navigation: Partial<PerformanceNavigationTiming>[] = []) {
  const doc = document.implementation.createHTMLDocument('sign-in');
  let fontsLoaded = () => {};
  const ready = new Promise<void>((resolve) => (fontsLoaded = resolve));
  Object.defineProperty(doc, 'fonts', { value: { ready } });
  let clock = 0;
  let frames: FrameRequestCallback[] = [];
  const win: ProbeWindow = {
    document: doc,
    performance: {
      now: () => (clock += 10),
      getEntriesByType: (type: string) => (type === 'navigation' ? navigation : []) as PerformanceEntryList,
    },
    requestAnimationFrame: (callback) => frames.push(callback),
    MutationObserver,
  };
  // Runs `count` frames, each the callbacks asked for before it.
  const runFrames = (count: number) => {
    for (let i = 0; i < count; i += 1) {
      const due = frames;
      frames = [];
      due.forEach((callback) => callback(0));
    }
  };
  const mutationsSeen = () => new Promise((resolve) => setTimeout(resolve, 0));
  // Adds a password field, then lets the probe's observer see it.
  const showField = async () => {
    const field = doc.createElement('input');
    field.type = 'password';
    doc.body.append(field);
    await mutationsSeen();
  };
  const posted: unknown[] = [];
  const install = () => installBenchProbe(win, (phases) => posted.push(JSON.parse(phases)));
  return { doc, win, runFrames, showField, posted, install, mutationsSeen, fontsLoaded };
}

describe('installBenchProbe', () => {
  it('reports two frames after the field is in the page, with the navigation phases', async () => {
    const probe = probeWindow([{ responseEnd: 4, domContentLoadedEventEnd: 7 }]);
    await probe.showField();
    probe.install();
    probe.runFrames(1);
    expect(probe.posted).toEqual([]);
    probe.runFrames(1);
    expect(probe.posted).toEqual([{ html: 4, domReady: 7, fontsReady: 0, shown: 10, painted: 20 }]);
  });

  it('waits for the field to appear, then reports once', async () => {
    const probe = probeWindow();
    probe.install();
    probe.doc.body.append(probe.doc.createElement('p'));
    await probe.mutationsSeen();
    probe.runFrames(2);
    expect(probe.posted).toEqual([]);
    await probe.showField();
    await probe.showField();
    probe.runFrames(3);
    expect(probe.posted).toEqual([{ html: 0, domReady: 0, fontsReady: 0, shown: 10, painted: 20 }]);
  });

  it('takes the placeholder of a build without the page as the screen shown', () => {
    const probe = probeWindow();
    const placeholder = probe.doc.createElement('div');
    placeholder.id = 'quillet-placeholder';
    probe.doc.body.append(placeholder);
    probe.install();
    probe.runFrames(2);
    expect(probe.posted).toHaveLength(1);
  });

  it('reports when the fonts were ready', async () => {
    const probe = probeWindow();
    probe.install();
    probe.fontsLoaded();
    await probe.mutationsSeen();
    await probe.showField();
    probe.runFrames(2);
    expect(probe.posted).toEqual([{ html: 0, domReady: 0, fontsReady: 10, shown: 20, painted: 30 }]);
  });
});
