// What the Access view reads from the audit log: the membership history of folders and the
// reveals and copies people made, each read newest first in bounded pages of one action.
import type { AuditEvent } from '../../types';
import type { LastUse, UseIndex } from './access-index';

export const MEMBER_ACTIONS = ['folder.member.add', 'folder.member.remove', 'folder.member.role'] as const;
export const LIFE_ACTIONS = ['folder.create', 'folder.delete'] as const;
export const USE_ACTIONS = ['secret.reveal', 'secret.copy'] as const;

export const LOG_PAGE = 500;
/** Pages read per action: 10 000 events of each kind at most. */
export const LOG_MAX_PAGES = 20;

export interface LogRead {
  /** Newest first, across the actions read. */
  events: AuditEvent[];
  /** Some action had more events than the bound let the console read. */
  capped: boolean;
}

type ListAudit = (query: string) => Promise<unknown>;

async function readAction(listAudit: ListAudit, action: string, maxPages: number): Promise<LogRead> {
  const events: AuditEvent[] = [];
  let before: string | undefined;
  for (let page = 0; page < maxPages; page += 1) {
    const params = new URLSearchParams();
    params.set('action', action);
    if (before) params.set('before', before);
    params.set('limit', String(LOG_PAGE));
    const answer = await listAudit(`?${params.toString()}`);
    if (!Array.isArray(answer)) throw new Error('unexpected answer from list_audit');
    const list = answer as AuditEvent[];
    events.push(...list);
    const last = list[list.length - 1];
    if (list.length < LOG_PAGE || !last || typeof last.createdAt !== 'string' || last.createdAt === before) {
      return { events, capped: false };
    }
    before = last.createdAt;
  }
  return { events, capped: true };
}

/** Newest first; events of one time keep the order they came in. */
export function newestFirst(events: AuditEvent[]): AuditEvent[] {
  const at = new Map<AuditEvent, number>();
  for (const e of events) at.set(e, Date.parse(e.createdAt));
  return events
    .map((e, i) => ({ e, i }))
    .sort((a, b) => (at.get(b.e) ?? 0) - (at.get(a.e) ?? 0) || a.i - b.i)
    .map(({ e }) => e);
}

/** The events of these actions, merged newest first. */
export async function readLog(
  listAudit: ListAudit,
  actions: readonly string[],
  maxPages = LOG_MAX_PAGES,
): Promise<LogRead> {
  const reads = await Promise.all(actions.map((a) => readAction(listAudit, a, maxPages)));
  return { events: newestFirst(reads.flatMap((r) => r.events)), capped: reads.some((r) => r.capped) };
}

/** The last reveal or copy per person (lower-cased e-mail) and folder (the event's target). */
export function lastUses(events: readonly AuditEvent[]): UseIndex {
  const out = new Map<string, Map<string, LastUse>>();
  for (const e of events) {
    if (!e.actorEmail || !(USE_ACTIONS as readonly string[]).includes(e.action)) continue;
    const who = e.actorEmail.toLowerCase();
    let mine = out.get(who);
    if (!mine) {
      mine = new Map();
      out.set(who, mine);
    }
    const known = mine.get(e.targetName);
    if (!known || Date.parse(e.createdAt) > Date.parse(known.at)) {
      mine.set(e.targetName, { at: e.createdAt, action: e.action });
    }
  }
  return out;
}

/** An item someone revealed or copied: what to rotate when they leave. */
export interface UsedItem {
  folder: string;
  item: string;
  /** The folder is one they can still open today. */
  stillMember: boolean;
  lastAt: string;
  lastAction: string;
  times: number;
}

/** The items a person revealed or copied, newest use first; `memberOf` are folder names. */
export function usedItems(events: readonly AuditEvent[], email: string, memberOf: ReadonlySet<string>): UsedItem[] {
  const who = email.toLowerCase();
  const items = new Map<string, UsedItem>();
  for (const e of events) {
    if (e.actorEmail.toLowerCase() !== who || !(USE_ACTIONS as readonly string[]).includes(e.action)) continue;
    const key = `${e.targetName}\n${e.detail}`;
    const known = items.get(key);
    if (known) {
      known.times += 1;
      if (Date.parse(e.createdAt) > Date.parse(known.lastAt)) {
        known.lastAt = e.createdAt;
        known.lastAction = e.action;
      }
    } else {
      items.set(key, {
        folder: e.targetName,
        item: e.detail,
        stillMember: memberOf.has(e.targetName),
        lastAt: e.createdAt,
        lastAction: e.action,
        times: 1,
      });
    }
  }
  return [...items.values()].sort((a, b) => Date.parse(b.lastAt) - Date.parse(a.lastAt));
}
