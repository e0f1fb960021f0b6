// Short-lived messages stacked at the bottom right of the window.
import { useEffect, useState } from 'preact/hooks';

export type ToastKind = 'info' | 'error';

export interface ToastItem {
  id: number;
  text: string;
  kind: ToastKind;
}

export const TOAST_MS = 3200;

let counter = 0;
let items: ToastItem[] = [];
const listeners = new Set<(list: ToastItem[]) => void>();

function publish(next: ToastItem[]) {
  items = next;
  for (const l of listeners) l(items);
}

export function notify(text: string, kind: ToastKind = 'info'): void {
  counter += 1;
  const id = counter;
  publish([...items, { id, text, kind }]);
  setTimeout(() => publish(items.filter((t) => t.id !== id)), TOAST_MS);
}

/** The toast stack; rendered once by the page root. */
export function Toasts() {
  const [list, setList] = useState<ToastItem[]>(items);
  useEffect(() => {
    listeners.add(setList);
    setList(items);
    return () => {
      listeners.delete(setList);
    };
  }, []);
  return (
    <div class="toasts" aria-live="polite">
      {list.map((t) => (
        <div key={t.id} class={`toast ${t.kind}`} role={t.kind === 'error' ? 'alert' : 'status'}>
          {t.text}
        </div>
      ))}
    </div>
  );
}
