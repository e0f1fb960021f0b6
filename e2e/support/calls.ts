// The bridge calls a page makes, from its /ipc/ requests, for tests that compare what two ways
// of doing the same thing load.
import type { Page, Request } from '@playwright/test';

export interface CallRecorder {
  /** Starts a new list of calls and answers it once the console has gone quiet after `action`. */
  during(action: () => Promise<void>): Promise<string[]>;
}

const QUIET_MS = 500;

/** "name {args}" of a bridge request, with times (which differ by the moment) left out. */
function describe(req: Request): string | null {
  const m = /\/ipc\/([a-z_]+)$/.exec(new URL(req.url()).pathname);
  // The idle lock's report of input comes whenever the administrator types or clicks: not a load.
  if (!m || m[1] === 'console_activity') return null;
  const args = (req.postData() ?? '{}').replace(/"\d{4}-\d\d-\d\dT[^"]*"/g, '"<time>"');
  return `${m[1]} ${args}`;
}

export function recordCalls(page: Page): CallRecorder {
  let calls: string[] = [];
  const open = new Set<Request>();
  let last = Date.now();
  page.on('request', (req) => {
    const call = describe(req);
    if (call === null) return;
    calls.push(call);
    open.add(req);
    last = Date.now();
  });
  const done = (req: Request) => {
    if (!open.delete(req)) return;
    last = Date.now();
  };
  page.on('requestfinished', done);
  page.on('requestfailed', done);
  return {
    async during(action) {
      calls = [];
      await action();
      // Quiet: nothing in flight, and nothing new for a while (a view starts its loads on the frame after it shows).
      for (;;) {
        await page.waitForTimeout(100);
        if (open.size === 0 && Date.now() - last >= QUIET_MS) break;
      }
      return [...calls].sort();
    },
  };
}

/** The calls made more than once with the same arguments. */
export function doubled(calls: string[]): string[] {
  return calls.filter((c, i) => calls.indexOf(c) !== i);
}
