// The console's single-key shortcuts. They never fire while the admin types in a field or holds
// Ctrl, Meta or Alt, so the webview's own copy, paste and select-all keep working.
import { VIEWS, type ViewKey } from '../views/registry';

export type ShortcutAction =
  { kind: 'go'; tab: ViewKey } | { kind: 'search' } | { kind: 'refresh' } | { kind: 'lock' } | { kind: 'help' };

/** How long `g` waits for its second letter. */
export const GO_WINDOW_MS = 1500;

/** The parts of a key event the shortcuts read. */
export interface KeyPress {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  isComposing?: boolean;
  target: EventTarget | null;
}

export function isMac(platform: string): boolean {
  return /Mac|iPhone|iPad|iPod/i.test(platform);
}

/** Ctrl+K, or Cmd+K on a Mac; the palette opens from anywhere, fields included. */
export function isPaletteChord(e: KeyPress, mac: boolean): boolean {
  if (e.altKey || e.key.toLowerCase() !== 'k') return false;
  return mac ? e.metaKey && !e.ctrlKey : e.ctrlKey && !e.metaKey;
}

/** Whether keys typed now go into a field (text box, list, editable content). */
export function isTypingTarget(target: EventTarget | null): boolean {
  if (typeof Element === 'undefined' || !(target instanceof Element)) return false;
  if (target.closest('input, textarea, select, [contenteditable=""], [contenteditable="true"]') !== null) return true;
  return target instanceof HTMLElement && target.isContentEditable === true;
}

/**
 * Reads key presses one at a time and answers the shortcut they complete, if any. Remembers a
 * pending `g` until the next key or until `GO_WINDOW_MS` has passed.
 */
export function createShortcutReader(): (e: KeyPress, now: number) => ShortcutAction | null {
  let goSince = -Infinity;
  return (e, now) => {
    const pendingGo = now - goSince <= GO_WINDOW_MS;
    goSince = -Infinity;
    if (e.ctrlKey || e.metaKey || e.altKey || e.isComposing) return null;
    if (isTypingTarget(e.target)) return null;
    if (pendingGo) {
      const view = VIEWS.find((v) => v.go === e.key);
      if (view) return { kind: 'go', tab: view.key };
      // Any other key ends the sequence and is read on its own.
    }
    switch (e.key) {
      case 'g':
        goSince = now;
        return null;
      case '/':
        return { kind: 'search' };
      case 'r':
        return { kind: 'refresh' };
      case 'l':
        return { kind: 'lock' };
      case '?':
        return { kind: 'help' };
      default:
        return null;
    }
  };
}

/** The list the help dialog shows. */
export function shortcutList(mac: boolean): ReadonlyArray<{ keys: string[]; what: string }> {
  return [
    { keys: [mac ? '⌘' : 'Ctrl', 'K'], what: 'Open the command palette' },
    ...VIEWS.map((v) => ({ keys: ['g', v.go], what: `Go to ${v.label}` })),
    { keys: ['/'], what: 'Search in the current view' },
    { keys: ['r'], what: 'Refresh the lists' },
    { keys: ['l'], what: 'Lock the console now' },
    { keys: ['?'], what: 'Show these shortcuts' },
    { keys: ['Esc'], what: 'Close the topmost dialog' },
  ];
}
