// Acting on many accounts at once: which rows may be picked, how the commands are paced, and the
// words that report the outcome. No components here, so every rule is testable on its own.
import type { User } from '../../types';
import { manageableRoles, roleInfo } from './roles';

/** Commands in flight at once: enough to hide the round trips, few enough not to swamp the server. */
export const BULK_CONCURRENCY = 4;

export type Outcome<R> = { ok: true; value: R } | { ok: false; error: string };

/**
 * Runs `task` over the items with at most `limit` in flight, starting them in item order as slots
 * free up. A failure is recorded and the others go on; the answer holds every outcome in item order.
 */
export async function runBounded<T, R>(
  items: readonly T[],
  limit: number,
  task: (item: T, index: number) => Promise<R>,
  onSettled?: (index: number, outcome: Outcome<R>) => void,
  describe: (e: unknown) => string = String,
): Promise<Outcome<R>[]> {
  const outcomes: Outcome<R>[] = new Array<Outcome<R>>(items.length);
  let next = 0;
  const worker = async () => {
    while (next < items.length) {
      const index = next++;
      let outcome: Outcome<R>;
      try {
        outcome = { ok: true, value: await task(items[index], index) };
      } catch (e) {
        outcome = { ok: false, error: describe(e) };
      }
      outcomes[index] = outcome;
      onSettled?.(index, outcome);
    }
  };
  const width = Math.max(1, Math.min(Math.floor(limit) || 1, items.length));
  await Promise.all(Array.from({ length: width }, worker));
  return outcomes;
}

export type BulkAction =
  | { kind: 'suspend' }
  | { kind: 'reactivate' }
  | { kind: 'role'; role: string }
  | { kind: 'move'; tenantId: string; tenantName: string };

export type BulkKind = BulkAction['kind'];

/** Whether the action would change this account; the others in the selection are left alone. */
export function appliesTo(action: BulkAction, u: User): boolean {
  switch (action.kind) {
    case 'suspend':
      return u.active;
    case 'reactivate':
      return !u.active;
    case 'role':
      return u.role !== action.role;
    case 'move':
      return true;
  }
}

export function accounts(n: number): string {
  return n === 1 ? '1 account' : `${n} accounts`;
}

/** The confirmation's title and its button: "Suspend 3 accounts". */
export function actionTitle(action: BulkAction, n: number): string {
  switch (action.kind) {
    case 'suspend':
      return `Suspend ${accounts(n)}`;
    case 'reactivate':
      return `Reactivate ${accounts(n)}`;
    case 'role':
      return `Make ${accounts(n)} ${roleInfo(action.role).label}`;
    case 'move':
      return `Move ${accounts(n)} to ${action.tenantName}`;
  }
}

/** The line beside the progress bar: "Suspending 3 of 12…". */
export function progressText(action: BulkAction, settled: number, total: number): string {
  const verb = { suspend: 'Suspending', reactivate: 'Reactivating', role: 'Changing roles', move: 'Moving' }[
    action.kind
  ];
  return `${verb} ${settled} of ${total}…`;
}

/** The one toast after a run: "12 suspended, 1 failed". */
export function summaryText(action: BulkAction, succeeded: number, failed: number): string {
  let done: string;
  switch (action.kind) {
    case 'suspend':
      done = `${succeeded} suspended`;
      break;
    case 'reactivate':
      done = `${succeeded} reactivated`;
      break;
    case 'role':
      done = `${succeeded} now ${roleInfo(action.role).label}`;
      break;
    case 'move':
      done = `${succeeded} moved to ${action.tenantName}`;
      break;
  }
  return failed > 0 ? `${done}, ${failed} failed` : done;
}

export interface Signedin {
  role: string;
  userId: string;
}

/**
 * Why the signed-in administrator may not pick this row, or null when it may: the same limits the
 * row's own buttons keep (never one's own account, never an account of a role one may not manage).
 */
export function notSelectableReason(u: User, me: Signedin): string | null {
  if (isSelf(u, me)) return 'Your own account is changed by another administrator';
  if (!(manageableRoles(me.role) as string[]).includes(u.role)) {
    return `A ${roleInfo(me.role).label} cannot change the account of a ${roleInfo(u.role).label}`;
  }
  return null;
}

// By id: an e-mail may differ from the signed-in one in letter case and still be the same account.
const isSelf = (u: User, me: Signedin) => me.userId !== '' && me.userId === u.id;

/** The ids of the rows that may be picked, in list order; one pass, for lists of thousands. */
export function selectableIds(users: readonly User[], me: Signedin): string[] {
  const pickable = isSelectable(me);
  const ids: string[] = [];
  for (const u of users) if (pickable(u)) ids.push(u.id);
  return ids;
}

/** Whether a row may be picked by `me`: the test `selectableIds` makes of each. */
export function isSelectable(me: Signedin): (u: User) => boolean {
  const roles = new Set<string>(manageableRoles(me.role));
  return (u) => roles.has(u.role) && !isSelf(u, me);
}

export type HeaderState = 'none' | 'some' | 'all';

/** The header box: ticked when every pickable row of the filter is picked, half when anything is. */
export function headerState(selected: ReadonlySet<string>, candidates: readonly string[]): HeaderState {
  if (candidates.length > 0 && candidates.every((id) => selected.has(id))) return 'all';
  return selected.size > 0 ? 'some' : 'none';
}

/** A click on the header box: unpick the filter's rows when all are picked, else pick them all. */
export function toggleAll(selected: ReadonlySet<string>, candidates: readonly string[]): Set<string> {
  const next = new Set(selected);
  if (headerState(selected, candidates) === 'all') for (const id of candidates) next.delete(id);
  else for (const id of candidates) next.add(id);
  return next;
}

/** The selection after the list changed: rows gone or no longer pickable drop out. Same set when none did. */
export function pruneSelection(
  selected: ReadonlySet<string>,
  users: readonly User[],
  me: Signedin,
): ReadonlySet<string> {
  if (selected.size === 0) return selected;
  const keep = new Set<string>();
  for (const id of selectableIds(users, me)) if (selected.has(id)) keep.add(id);
  return keep.size === selected.size ? selected : keep;
}

/** The first few e-mails a confirmation names, and how many it leaves unnamed. */
export function preview(emails: readonly string[], limit = 5): { shown: string[]; more: number } {
  const shown = emails.slice(0, limit);
  return { shown, more: emails.length - shown.length };
}
