// What a new review covers: the whole organisation or the folders ticked. Kept by the panel, so a
// discarded review's choice is still there for the next.
import { useState } from 'preact/hooks';

export type ReviewScopeKind = 'organisation' | 'folders';

export function useReviewScope() {
  const [scope, setScope] = useState<ReviewScopeKind>('organisation');
  const [picked, setPicked] = useState<ReadonlySet<string>>(new Set());
  const pick = (folderId: string, on: boolean) =>
    setPicked((s) => {
      const next = new Set(s);
      if (on) next.add(folderId);
      else next.delete(folderId);
      return next;
    });
  return { scope, setScope, picked, pick };
}

export type ReviewScopeChoice = ReturnType<typeof useReviewScope>;
