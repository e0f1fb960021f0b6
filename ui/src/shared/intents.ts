// Requests from the console's keyboard tools (palette, shortcuts) to the view that does the
// work. The tool switches to the view first, so a request waits until a view takes it.
import { useEffect, useRef } from 'preact/hooks';
import type { CardKey } from '../views/overview/rules';

export type Intent =
  | { kind: 'show-user'; userId: string }
  | { kind: 'open-folder'; folderId: string }
  | { kind: 'open-group'; groupId: string }
  | { kind: 'create-folder' }
  | { kind: 'create-group' }
  | { kind: 'export-activity' }
  | { kind: 'offboard' }
  | { kind: 'access-person' }
  | { kind: 'access-folder' }
  | { kind: 'access-review' }
  | { kind: 'focus-search' }
  // An Overview card: the view it opens shows exactly the rows the card counted.
  | { kind: 'attention'; card: CardKey };

export type IntentKind = Intent['kind'];
type IntentOf<K extends IntentKind> = Extract<Intent, { kind: K }>;
type Handler = (intent: Intent) => void;

const handlers = new Map<IntentKind, Handler>();
let pending: Intent | null = null;

/** Hands the request to the view registered for it, or keeps it (only the latest) until one is. */
export function requestIntent(intent: Intent): void {
  const handler = handlers.get(intent.kind);
  if (handler) {
    pending = null;
    handler(intent);
  } else {
    pending = intent;
  }
}

/** Drops a request nobody took, for instance when the console signs out. */
export function clearPendingIntent(): void {
  pending = null;
}

/** A view takes requests of one kind while it is mounted, including one made just before. */
export function useIntent<K extends IntentKind>(kind: K, handler: (intent: IntentOf<K>) => void): void {
  const latest = useRef(handler);
  latest.current = handler;
  useEffect(() => {
    const take: Handler = (intent) => latest.current(intent as IntentOf<K>);
    handlers.set(kind, take);
    if (pending?.kind === kind) {
      const waiting = pending;
      pending = null;
      take(waiting);
    }
    return () => {
      if (handlers.get(kind) === take) handlers.delete(kind);
    };
  }, [kind]);
}
