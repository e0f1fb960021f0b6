// Scroll positions inside an element about to be hidden (display: none loses them), put back
// when it is shown again.
import type { RefObject } from 'preact';
import { useCallback, useLayoutEffect, useRef } from 'preact/hooks';

type Kept = Array<{ element: Element; top: number; left: number }>;

/** Answers `keep`, to call just before `hidden` turns true; the positions return as it turns false. */
export function useKeptScroll(root: RefObject<HTMLElement | null>, hidden: boolean): () => void {
  const kept = useRef<Kept>([]);
  const keep = useCallback(() => {
    const at = root.current;
    if (!at || at.hidden) return;
    const now: Kept = [];
    for (const element of [at, ...Array.from(at.querySelectorAll('*'))]) {
      if (element.scrollTop > 0 || element.scrollLeft > 0) {
        now.push({ element, top: element.scrollTop, left: element.scrollLeft });
      }
    }
    kept.current = now;
  }, [root]);
  useLayoutEffect(() => {
    if (hidden) return;
    for (const { element, top, left } of kept.current) {
      if (element.isConnected) element.scrollTo({ top, left });
    }
    kept.current = [];
  }, [hidden]);
  return keep;
}
