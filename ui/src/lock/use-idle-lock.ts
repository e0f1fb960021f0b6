// The page's half of the idle lock: it reports keyboard and pointer input (at most every
// REPORT_EVERY_MS, the last one always sent), counts down the last minute, and locks once the time
// is up with no input since its last report. The back end keeps its own timer from the same
// reports, so a page that stops reporting locks all the same.
import { useEffect, useRef, useState } from 'preact/hooks';
import { AdminApi } from '../api';
import type { AutoLock } from '../types';
import { AUTO_LOCK_CHANGED_EVENT, CONSOLE_LOCKED_EVENT } from './lock-events';

export const REPORT_EVERY_MS = 10_000;
const TABS_CHANNEL = 'quillet-console-lock';
const INPUT_EVENTS = ['keydown', 'pointerdown', 'pointermove', 'wheel', 'touchstart'] as const;

/**
 * While `active`, answers the whole seconds left before the lock when under a minute (else
 * null); calls `onLocked` when the back end says the console is locked.
 */
export function useIdleLock(active: boolean, first: AutoLock | undefined, onLocked: () => void): number | null {
  const [secondsLeft, setSecondsLeft] = useState<number | null>(null);
  const lockedRef = useRef(onLocked);
  lockedRef.current = onLocked;
  const firstRef = useRef(first);
  firstRef.current = first;

  // Other tabs of the browser console share the back end: a lock here covers them too, and
  // input here moves their deadline.
  const channel = useRef<BroadcastChannel | null>(null);
  useEffect(() => {
    const tabs = typeof BroadcastChannel === 'function' ? new BroadcastChannel(TABS_CHANNEL) : null;
    channel.current = tabs;
    const lockedHere = () => {
      tabs?.postMessage({ locked: true });
      lockedRef.current();
    };
    window.addEventListener(CONSOLE_LOCKED_EVENT, lockedHere);
    if (tabs) {
      tabs.onmessage = (m: MessageEvent<{ locked?: boolean; timer?: AutoLock }>) => {
        if (m.data?.locked) lockedRef.current();
        else if (m.data?.timer)
          window.dispatchEvent(new CustomEvent(AUTO_LOCK_CHANGED_EVENT, { detail: m.data.timer }));
      };
    }
    return () => {
      window.removeEventListener(CONSOLE_LOCKED_EVENT, lockedHere);
      tabs?.close();
      channel.current = null;
    };
  }, []);

  useEffect(() => {
    setSecondsLeft(null);
    if (!active) return;
    let deadline = Date.now() + (firstRef.current?.lockInSeconds ?? 0) * 1000;
    let lastReport = -Infinity;
    let unreported = false;
    let trailing: ReturnType<typeof setTimeout> | undefined;
    let tick: ReturnType<typeof setTimeout> | undefined;
    let stopped = false;

    const take = (lock: AutoLock, share = false) => {
      if (stopped) return;
      if (lock.locked || lock.lockInSeconds === null) {
        window.dispatchEvent(new Event(CONSOLE_LOCKED_EVENT));
        return;
      }
      if (share) channel.current?.postMessage({ timer: lock });
      deadline = Date.now() + lock.lockInSeconds * 1000;
      schedule();
    };
    const report = () => {
      trailing = undefined;
      unreported = false;
      lastReport = Date.now();
      // A refusal means the lock came first; the lock event has told the page already.
      AdminApi.consoleActivity().then(
        (lock) => take(lock, true),
        () => undefined,
      );
    };
    let pointer = '';
    const onInput = (e: Event) => {
      // The browser sends a move of its own when the page changes under a still pointer.
      if (e.type === 'pointermove' && e instanceof PointerEvent) {
        const at = `${e.screenX},${e.screenY}`;
        if (at === pointer) return;
        pointer = at;
      }
      unreported = true;
      if (trailing !== undefined) return;
      trailing = setTimeout(report, Math.max(0, lastReport + REPORT_EVERY_MS - Date.now()));
    };
    // Sleeps until the last minute, then wakes each second; at the deadline locks, unless input
    // came since the last report (then it reports, and the answer sets the next deadline).
    const schedule = () => {
      if (tick !== undefined) clearTimeout(tick);
      const left = deadline - Date.now();
      if (left <= 0) {
        setSecondsLeft(0);
        if (unreported) report();
        else AdminApi.lockConsole().then(take, () => undefined);
        return;
      }
      setSecondsLeft(left < 60_000 ? Math.ceil(left / 1000) : null);
      const wait = left > 60_000 ? left - 60_000 : left - Math.floor((left - 1) / 1000) * 1000;
      tick = setTimeout(schedule, Math.max(wait, 1));
    };

    const onChanged = (e: Event) => take((e as CustomEvent<AutoLock>).detail);
    window.addEventListener(AUTO_LOCK_CHANGED_EVENT, onChanged);
    for (const name of INPUT_EVENTS) window.addEventListener(name, onInput, { capture: true, passive: true });
    // A sign-in answers no timer yet; the first report brings it.
    if (firstRef.current) schedule();
    else report();
    return () => {
      stopped = true;
      window.removeEventListener(AUTO_LOCK_CHANGED_EVENT, onChanged);
      for (const name of INPUT_EVENTS) window.removeEventListener(name, onInput, { capture: true });
      if (trailing !== undefined) clearTimeout(trailing);
      if (tick !== undefined) clearTimeout(tick);
    };
  }, [active]);

  return secondsLeft;
}
