// Who was a member of a folder at a chosen time: today's members with every later membership
// event of the log undone, newest first. The log names folders by name and members by e-mail,
// in the texts the server writes ("a@x as read", "a@x", "a@x: read → write").
import type { AuditEvent, FolderMember } from '../../types';
import { formatAuditTime } from '../../shared/time';
import { countOf } from '../text';

export interface MemberAt {
  email: string;
  /** null when the log does not say which role a member had before they were removed. */
  role: string | null;
}

export interface AsOfAnswer {
  members: MemberAt[];
  /** The folder's creation, when the log shows it and the chosen time is before it. */
  createdAfter: string | null;
  /** Another folder of this name was deleted after the chosen time; today's came later. */
  namesakeDeletedAfter: string | null;
  /** The oldest membership or folder event the console read, of any folder. */
  logFrom: string | null;
  /** The chosen time is older than what the log shows of this folder, and its creation is not in it. */
  beforeLog: boolean;
  /** This folder's events after the chosen time that were undone. */
  undone: number;
  /** Events of this folder whose text could not be read as a member change. */
  unreadable: number;
  /** Events that do not fit the members (someone removed who was not a member, for example). */
  contradictions: number;
  /** The console stopped reading the log at its bound before its start. */
  capped: boolean;
}

export type MemberChange =
  | { kind: 'add'; email: string; role: string }
  | { kind: 'remove'; email: string }
  | { kind: 'role'; email: string; from: string; to: string }
  | { kind: 'create' }
  | { kind: 'delete' };

const ADD = /^(\S+@\S+) as (\S+)$/;
const ROLE = /^(\S+@\S+): (\S+) → (\S+)$/;
const REMOVE = /^(\S+@\S+)$/;

/** The change an event records, or null when its text is not one the server writes. */
export function memberChange(e: AuditEvent): MemberChange | null {
  const d = (e.detail ?? '').trim();
  let m: RegExpExecArray | null;
  switch (e.action) {
    case 'folder.create':
      return { kind: 'create' };
    case 'folder.delete':
      return { kind: 'delete' };
    case 'folder.member.add':
      m = ADD.exec(d);
      return m ? { kind: 'add', email: m[1].toLowerCase(), role: m[2] } : null;
    case 'folder.member.remove':
      m = REMOVE.exec(d);
      return m ? { kind: 'remove', email: m[1].toLowerCase() } : null;
    case 'folder.member.role':
      m = ROLE.exec(d);
      return m ? { kind: 'role', email: m[1].toLowerCase(), from: m[2], to: m[3] } : null;
    default:
      return null;
  }
}

interface Read {
  at: number;
  change: MemberChange | null;
}

/**
 * The folder's members at `at` (milliseconds). `events` are the log's membership and folder
 * events, newest first, of any folder; those of this folder are found by its name. An event at
 * exactly `at` counts as done by then.
 */
export function membersAsOf(
  folderName: string,
  today: readonly FolderMember[],
  events: readonly AuditEvent[],
  at: number,
  capped = false,
): AsOfAnswer {
  let logFrom: string | null = null;
  let oldest = Infinity;
  const own: Read[] = [];
  for (const e of events) {
    const t = Date.parse(e.createdAt);
    if (Number.isNaN(t)) continue;
    if (t < oldest) {
      oldest = t;
      logFrom = e.createdAt;
    }
    if (e.targetName === folderName) own.push({ at: t, change: memberChange(e) });
  }
  own.sort((a, b) => b.at - a.at);

  // The folder listed today began at its newest creation (or just after a namesake was
  // deleted); older events of that name belong to another folder.
  let start = own.length;
  for (let i = 0; i < own.length; i += 1) {
    const k = own[i].change?.kind;
    if (k === 'create' || k === 'delete') {
      start = i;
      break;
    }
  }
  const began = start < own.length ? own[start] : null;
  const history = own.slice(0, start);

  // The role each removed member had just before the removal: the last add or role change
  // before it, found in one pass from the oldest event on.
  const roleBefore = new Map<number, string | null>();
  const lastRole = new Map<string, string>();
  for (let i = history.length - 1; i >= 0; i -= 1) {
    const c = history[i].change;
    if (!c) continue;
    if (c.kind === 'add') lastRole.set(c.email, c.role);
    else if (c.kind === 'role') lastRole.set(c.email, c.to);
    else if (c.kind === 'remove') {
      roleBefore.set(i, lastRole.get(c.email) ?? null);
      lastRole.delete(c.email);
    }
  }

  const members = new Map<string, MemberAt>();
  for (const m of today) members.set(m.email.toLowerCase(), { email: m.email.toLowerCase(), role: m.role });
  let undone = 0;
  let unreadable = 0;
  let contradictions = 0;
  for (let i = 0; i < history.length && history[i].at > at; i += 1) {
    const c = history[i].change;
    undone += 1;
    if (!c) {
      unreadable += 1;
      continue;
    }
    if (c.kind === 'add') {
      if (!members.delete(c.email)) contradictions += 1;
    } else if (c.kind === 'remove') {
      if (members.has(c.email)) contradictions += 1;
      else members.set(c.email, { email: c.email, role: roleBefore.get(i) ?? null });
    } else if (c.kind === 'role') {
      const m = members.get(c.email);
      if (!m || (m.role !== null && m.role !== c.to)) contradictions += 1;
      if (m) m.role = c.from;
    }
  }

  const createdAfter = began && began.change?.kind === 'create' && began.at > at ? isoOf(began.at) : null;
  const namesakeDeletedAfter = began && began.change?.kind === 'delete' && began.at > at ? isoOf(began.at) : null;
  // Without its beginning in the log, everything since the log's first event is known.
  const beforeLog = !began && at < oldest;
  return {
    members: createdAfter || namesakeDeletedAfter ? [] : sortMembers(members),
    createdAfter,
    namesakeDeletedAfter,
    logFrom,
    beforeLog,
    undone,
    unreadable,
    contradictions,
    capped,
  };
}

function isoOf(ms: number): string {
  return new Date(ms).toISOString();
}

function sortMembers(members: Map<string, MemberAt>): MemberAt[] {
  return [...members.values()].sort((a, b) => (a.email < b.email ? -1 : a.email > b.email ? 1 : 0));
}

/** The answer in words: how far back the log reaches and what it cannot know. */
export function asOfNotes(a: AsOfAnswer, folder: string): string[] {
  const notes: string[] = [];
  if (a.createdAfter)
    notes.push(`${folder} did not exist yet: the log shows it created at ${formatAuditTime(a.createdAfter)} UTC.`);
  if (a.namesakeDeletedAfter) {
    notes.push(
      `Another folder named ${folder} was deleted at ${formatAuditTime(a.namesakeDeletedAfter)} UTC; the one listed today was made after it, so it had no members then.`,
    );
  }
  if (a.logFrom) notes.push(`The log's folder events reach back to ${formatAuditTime(a.logFrom)} UTC.`);
  else notes.push('The log holds no folder events: these are today’s members.');
  if (a.beforeLog) {
    notes.push(
      'The chosen time is older than the log: changes before its first event are not in it, so these are the members at that first event, if the folder existed then.',
    );
  }
  if (a.capped) notes.push('The log was read only as far back as the console’s bound; older changes were not read.');
  if (a.unreadable > 0)
    notes.push(`${countOf(a.unreadable, 'event')} of this folder could not be read as member changes.`);
  if (a.contradictions > 0)
    notes.push(`${countOf(a.contradictions, 'event')} did not fit the members and were passed over.`);
  return notes;
}
