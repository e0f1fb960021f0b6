import type { AutoLock } from '../types';

// How the page learns that the back end locked the console: every command then answers this
// text, and the desktop shell sends the event when the screen locks or the machine sleeps.
export const LOCKED_MESSAGE = 'locked; enter your master password to unlock';
export const CONSOLE_LOCKED_EVENT = 'quillet-console-locked';
/** Sent with the new timer (an AutoLock as its detail) when the console's own setting changed. */
export const AUTO_LOCK_CHANGED_EVENT = 'quillet-auto-lock-changed';

/** Tells the page's timer, and the setting shown, the back end's timer as it now is. */
export function shareAutoLock(lock: AutoLock): void {
  window.dispatchEvent(new CustomEvent(AUTO_LOCK_CHANGED_EVENT, { detail: lock }));
}

/** Passes a failure on unchanged, telling the page first when it was the lock's. */
export function noticeLock(e: unknown): never {
  if (e instanceof Error && e.message === LOCKED_MESSAGE) window.dispatchEvent(new Event(CONSOLE_LOCKED_EVENT));
  throw e;
}
