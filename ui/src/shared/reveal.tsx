// Takes the palette's request for one record of a paged list: turns to the page that holds it
// (clearing a query that hides it) and tells the view, which marks and focuses it.
import { useIntent } from './intents';
import type { Paging } from './paging';

export interface RevealOnRequestProps<T> {
  kind: 'show-user' | 'open-folder';
  paging: Paging<T>;
  idOf: (item: T) => string;
  onShown: (id: string) => void;
}

export function RevealOnRequest<T>({ kind, paging, idOf, onShown }: RevealOnRequestProps<T>) {
  useIntent(kind, (intent) => {
    const id = intent.kind === 'show-user' ? intent.userId : intent.kind === 'open-folder' ? intent.folderId : '';
    if (paging.reveal((item) => idOf(item) === id)) onShown(id);
  });
  return null;
}

/** Brings the marked element into view and gives it focus, so the keyboard carries on from there. */
export function focusMarked(selector: string): void {
  const el = document.querySelector<HTMLElement>(selector);
  if (!el) return;
  if (el.tabIndex < 0 && !el.hasAttribute('tabindex')) el.tabIndex = -1;
  el.scrollIntoView({ block: 'center' });
  el.focus({ preventScroll: true });
}
