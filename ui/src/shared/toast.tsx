// Short messages in a corner of the window: at most three, information goes by itself, an error
// stays until dismissed, a repeat counts up instead of stacking, and the stack keeps off the
// focused row and the open dialog.
import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { LOCKED_MESSAGE } from '../lock/lock-events';

export type ToastKind = 'info' | 'error';

export interface ToastItem {
  id: number;
  text: string;
  kind: ToastKind;
  /** How many times in a row this text was told. */
  count: number;
}

export const TOAST_MS = 3200;
export const MAX_TOASTS = 3;

/**
 * The stack after one more notice: the same text and kind as the newest counts up in its place,
 * anything else goes on top, and the oldest leaves when there would be more than three.
 */
export function addToast(list: readonly ToastItem[], id: number, text: string, kind: ToastKind): ToastItem[] {
  const newest = list[list.length - 1];
  if (newest && newest.text === text && newest.kind === kind)
    return [...list.slice(0, -1), { ...newest, id, count: newest.count + 1 }];
  return [...list, { id, text, kind, count: 1 }].slice(-MAX_TOASTS);
}

let counter = 0;
let items: ToastItem[] = [];
const listeners = new Set<(list: ToastItem[]) => void>();

function publish(next: ToastItem[]) {
  items = next;
  for (const l of listeners) l(items);
}

/** Takes a toast away (its dismiss button, or its time being up). */
export function dismissToast(id: number): void {
  publish(items.filter((t) => t.id !== id));
}

/** Takes every toast away (tests, and a fresh start). */
export function clearToasts(): void {
  publish([]);
}

export function notify(text: string, kind: ToastKind = 'info'): void {
  // The unlock screen says so already, and a toast of it would outstay the unlock.
  if (text === LOCKED_MESSAGE) return;
  counter += 1;
  const id = counter;
  publish(addToast(items, id, text, kind));
  // A repeat takes a new id, so the earlier timer finds nothing and the count stays its full time.
  if (kind === 'info') setTimeout(() => dismissToast(id), TOAST_MS);
}

export interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

export type Corner = 'bottom-right' | 'top-right' | 'bottom-left' | 'top-left';
const CORNERS: Corner[] = ['bottom-right', 'top-right', 'bottom-left', 'top-left'];
const EDGE = 18;

const overlaps = (a: Box, b: Box) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;

/**
 * The first corner of the window where a stack of this size covers none of the boxes to keep
 * clear; the bottom right when every corner covers one (a dialog as large as the window).
 */
export function toastCorner(stack: { width: number; height: number }, view: Box, avoid: readonly Box[]): Corner {
  for (const corner of CORNERS) {
    const left = corner.endsWith('left') ? view.left + EDGE : view.right - EDGE - stack.width;
    const top = corner.startsWith('top') ? view.top + EDGE : view.bottom - EDGE - stack.height;
    const box = { left, top, right: left + stack.width, bottom: top + stack.height };
    if (!avoid.some((a) => overlaps(a, box))) return corner;
  }
  return 'bottom-right';
}

// What the stack must not cover: the innermost open dialog, else the row holding the focus (or
// the row the palette marked) and a row menu open over the page.
function keptClear(): Box[] {
  const dialogs = document.querySelectorAll('[role="dialog"]');
  const dialog = dialogs[dialogs.length - 1];
  if (dialog) return [dialog.getBoundingClientRect()];
  const row = document.activeElement?.closest('tr') ?? document.querySelector('tr[data-highlighted]');
  const menu = document.querySelector('[role="menu"]');
  return [row, menu].flatMap((el) => (el ? [el.getBoundingClientRect()] : []));
}

/** The toast stack; rendered once by the page root. */
export function Toasts() {
  const [list, setList] = useState<ToastItem[]>(items);
  const [corner, setCorner] = useState<Corner>('bottom-right');
  const stack = useRef<HTMLDivElement>(null);
  useEffect(() => {
    listeners.add(setList);
    setList(items);
    return () => {
      listeners.delete(setList);
    };
  }, []);
  useLayoutEffect(() => {
    const place = () => {
      const el = stack.current;
      if (!el || items.length === 0) return;
      const { width, height } = el.getBoundingClientRect();
      const view = { left: 0, top: 0, right: window.innerWidth, bottom: window.innerHeight };
      setCorner(toastCorner({ width, height }, view, keptClear()));
    };
    place();
    document.addEventListener('focusin', place);
    window.addEventListener('resize', place);
    return () => {
      document.removeEventListener('focusin', place);
      window.removeEventListener('resize', place);
    };
  }, [list]);
  return (
    <div ref={stack} class={`toasts ${corner}`} aria-live="polite">
      {list.map((t) => (
        <div key={t.id} class={`toast ${t.kind}`} role={t.kind === 'error' ? 'alert' : 'status'}>
          <span class="toast-text">{t.text}</span>
          {t.count > 1 && <span class="toast-count">{` ×${t.count}`}</span>}
          {t.kind === 'error' && (
            <button
              type="button"
              class="toast-dismiss"
              aria-label={`Dismiss: ${t.text}`}
              title="Dismiss"
              onClick={() => dismissToast(t.id)}
            />
          )}
        </div>
      ))}
    </div>
  );
}
