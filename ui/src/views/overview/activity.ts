// Activity at a glance: the last 30 days of the audit log, read in bounded pages and counted by
// day, by a few kinds of action, and by actor.
import type { AuditEvent } from '../../types';

export const ACTIVITY_DAYS = 30;
/** Events per page, and the most pages read: the glance stops at 30 days or 4 000 events. */
export const ACTIVITY_PAGE = 500;
export const ACTIVITY_MAX_PAGES = 8;
const DAY_MS = 86_400_000;

export const ACTIVITY_KINDS = [
  { key: 'signin', label: 'Sign-ins', test: (a: string) => a === 'user.login' },
  { key: 'secrets', label: 'Passwords revealed or copied', test: (a: string) => a.startsWith('secret.') },
  { key: 'sharing', label: 'Folder changes', test: (a: string) => a.startsWith('folder.') },
  { key: 'other', label: 'Other', test: () => true },
] as const;

export type ActivityKind = (typeof ACTIVITY_KINDS)[number]['key'];

export function activityKind(action: string): ActivityKind {
  return (ACTIVITY_KINDS.find((k) => k.test(action)) ?? ACTIVITY_KINDS[ACTIVITY_KINDS.length - 1]).key;
}

export interface ActivityDay {
  /** "YYYY-MM-DD", UTC like every time the server sends. */
  date: string;
  counts: Record<ActivityKind, number>;
  total: number;
}

export interface ActivitySummary {
  days: ActivityDay[];
  actors: { email: string; count: number }[];
  events: number;
}

function emptyCounts(): Record<ActivityKind, number> {
  return { signin: 0, secrets: 0, sharing: 0, other: 0 };
}

/** The first instant counted: midnight UTC, 29 days before today. */
export function windowStart(now: number): number {
  return Math.floor(now / DAY_MS) * DAY_MS - (ACTIVITY_DAYS - 1) * DAY_MS;
}

/** Counts per UTC day (oldest first, every day present), and the five most active actors. */
export function summarise(events: readonly AuditEvent[], now: number, topActors = 5): ActivitySummary {
  const start = windowStart(now);
  const days: ActivityDay[] = [];
  for (let i = 0; i < ACTIVITY_DAYS; i += 1) {
    days.push({ date: new Date(start + i * DAY_MS).toISOString().slice(0, 10), counts: emptyCounts(), total: 0 });
  }
  const actors = new Map<string, number>();
  let counted = 0;
  for (const e of events) {
    const at = Date.parse(e.createdAt);
    if (Number.isNaN(at) || at < start) continue;
    const day = days[Math.min(ACTIVITY_DAYS - 1, Math.floor((at - start) / DAY_MS))];
    day.counts[activityKind(e.action)] += 1;
    day.total += 1;
    counted += 1;
    if (e.actorEmail) actors.set(e.actorEmail, (actors.get(e.actorEmail) ?? 0) + 1);
  }
  const top = [...actors]
    .map(([email, count]) => ({ email, count }))
    .sort((a, b) => b.count - a.count || a.email.localeCompare(b.email))
    .slice(0, topActors);
  return { days, actors: top, events: counted };
}

export interface RecentEvents {
  events: AuditEvent[];
  /** True when the page bound stopped the reading before 30 days were covered. */
  capped: boolean;
}

/**
 * Reads the log newest first, a page at a time, until the window is covered, a short page ends
 * the log, or ACTIVITY_MAX_PAGES pages were read. `onPage` hears the pages read so far.
 */
export async function readRecentEvents(
  listAudit: (query: string) => Promise<unknown>,
  now: number,
  onPage: (pages: number) => void = () => undefined,
): Promise<RecentEvents> {
  const start = windowStart(now);
  const events: AuditEvent[] = [];
  let before: string | undefined;
  for (let page = 1; page <= ACTIVITY_MAX_PAGES; page += 1) {
    const params = new URLSearchParams();
    if (before) params.set('before', before);
    params.set('limit', String(ACTIVITY_PAGE));
    const answer = await listAudit(`?${params.toString()}`);
    if (!Array.isArray(answer)) throw new Error('unexpected answer from list_audit');
    const list = answer as AuditEvent[];
    events.push(...list);
    onPage(page);
    const last = list[list.length - 1];
    if (list.length < ACTIVITY_PAGE || !last || typeof last.createdAt !== 'string') return { events, capped: false };
    if (Date.parse(last.createdAt) < start || last.createdAt === before) return { events, capped: false };
    before = last.createdAt;
  }
  return { events, capped: true };
}
