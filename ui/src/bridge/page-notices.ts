// What the window tells its page of things only the window sees: the window out of sight or
// back, and the console locked by the session (screen lock, sleep). The window runs the built
// scripts (window-hidden-entry.ts, window-visible-entry.ts, console-locked-entry.ts) in the
// page's own world; the listeners own the event names.
import { WINDOW_VISIBILITY_EVENT } from '../backdrop/frame-loop';
import { CONSOLE_LOCKED_EVENT } from '../lock/lock-events';

export type WindowVisibility = 'hidden' | 'visible';

export function tellWindowVisibility(host: EventTarget, visibility: WindowVisibility): void {
  host.dispatchEvent(new CustomEvent(WINDOW_VISIBILITY_EVENT, { detail: visibility }));
}

export function tellConsoleLocked(host: EventTarget): void {
  host.dispatchEvent(new Event(CONSOLE_LOCKED_EVENT));
}
