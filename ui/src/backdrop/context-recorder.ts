// For tests: a drawing context that records every call and property write, in order.
import type { FrameContext } from './honeycomb';

export type RecordedCall = [string, ...unknown[]];

export function recorder(): { ctx: FrameContext; calls: RecordedCall[] } {
  const calls: RecordedCall[] = [];
  const ctx = new Proxy(
    {},
    {
      get: (_t, key) => (typeof key === 'string' ? (...args: unknown[]) => calls.push([key, ...args]) : undefined),
      set: (_t, key, value) => {
        calls.push([`${String(key)}=`, value]);
        return true;
      },
    },
  );
  return { ctx: ctx as unknown as FrameContext, calls };
}
