import { describe, expect, it } from 'vitest';
import type { AuditEvent, FolderMember } from '../../types';
import { asOfNotes, memberChange, membersAsOf, type MemberAt } from './as-of';

// A small random generator with a seed, so a failing table can be made again.
function rng(seed: number): () => number {
  let s = seed >>> 0;
  return () => {
    s = (s * 1664525 + 1013904223) >>> 0;
    return s / 2 ** 32;
  };
}

const BASE = Date.parse('2026-10-01T00:00:00Z');
const ROLES = ['read', 'write', 'manager'];

interface Table {
  events: AuditEvent[]; // newest first, as the server lists them
  today: FolderMember[];
}

// A log as the server writes it: folders created, members added, removed and re-roled, a
// namesake deleted and made again, events of other folders and of other kinds between.
function generate(seed: number, steps: number): Table {
  const r = rng(seed);
  const pick = <T>(xs: readonly T[]): T => xs[Math.floor(r() * xs.length)];
  const people = Array.from({ length: 8 }, (_, i) => `p${i}@acme.test`);
  const folders = new Map<string, Map<string, string> | null>([
    ['Finance', null],
    ['Other', null],
  ]);
  const events: AuditEvent[] = [];
  let t = BASE;
  const log = (action: string, targetName: string, detail: string) => {
    t += 1000 + Math.floor(r() * 86_400_000);
    events.push({
      id: `e${events.length}`,
      createdAt: new Date(t).toISOString(),
      actorEmail: 'admin@acme.test',
      action,
      targetName,
      detail,
      ip: '',
    });
  };
  for (let i = 0; i < steps; i += 1) {
    const name = pick([...folders.keys()]);
    let members = folders.get(name) ?? null;
    const roll = r();
    if (!members) {
      members = new Map([['admin@acme.test', 'manager']]);
      folders.set(name, members);
      log('folder.create', name, '');
      continue;
    }
    if (roll < 0.04 && i < steps - 10) {
      folders.set(name, null);
      log('folder.delete', name, '');
      continue;
    }
    if (roll < 0.1) {
      log(pick(['secret.reveal', 'user.login', 'folder.push']), name, 'noise');
      continue;
    }
    if (roll < 0.13) {
      log('folder.member.add', name, 'as read'); // the seed's texts without an address
      continue;
    }
    const who = pick(people);
    const role = members.get(who);
    if (role === undefined) {
      const next = pick(ROLES);
      members.set(who, next);
      log('folder.member.add', name, `${who} as ${next}`);
    } else if (r() < 0.5) {
      members.delete(who);
      log('folder.member.remove', name, who);
    } else {
      const next = pick(ROLES.filter((x) => x !== role));
      members.set(who, next);
      log('folder.member.role', name, `${who}: ${role} → ${next}`);
    }
  }
  // Finance exists today.
  let finance = folders.get('Finance');
  if (!finance) {
    finance = new Map([['admin@acme.test', 'manager']]);
    log('folder.create', 'Finance', '');
  }
  const today = [...finance].map(([email, role], i) => ({ userId: `u${i}`, email, role }));
  return { events: events.reverse(), today };
}

// The reference: replay forward from the creation of the folder listed today (older folders of
// its name are other folders) up to the time.
function forward(events: readonly AuditEvent[], folder: string, at: number): MemberAt[] | 'absent' {
  const named = [...events].reverse().filter((e) => e.targetName === folder);
  let born = 0;
  named.forEach((e, i) => {
    if (e.action === 'folder.create') born = i;
  });
  const oldestFirst = named.slice(born);
  let members: Map<string, string> | null = null;
  let current: Map<string, string> | null = null;
  for (const e of oldestFirst) {
    const c = memberChange(e);
    if (!c) continue;
    if (c.kind === 'create') current = new Map([['admin@acme.test', 'manager']]);
    else if (c.kind === 'delete') current = null;
    else if (current && c.kind === 'add') current.set(c.email, c.role);
    else if (current && c.kind === 'remove') current.delete(c.email);
    else if (current && c.kind === 'role') current.set(c.email, c.to);
    if (Date.parse(e.createdAt) <= at) members = current ? new Map(current) : null;
  }
  if (!members) return 'absent';
  return [...members]
    .map(([email, role]) => ({ email, role }))
    .sort((a, b) => (a.email < b.email ? -1 : a.email > b.email ? 1 : 0));
}

function times(table: Table, r: () => number): number[] {
  const first = Date.parse(table.events[table.events.length - 1].createdAt);
  const last = Date.parse(table.events[0].createdAt);
  const out = [first - 1, last + 1, ...table.events.map((e) => Date.parse(e.createdAt))];
  for (let i = 0; i < 20; i += 1) out.push(first - 86_400_000 + Math.floor(r() * (last - first + 2 * 86_400_000)));
  return out;
}

describe('membersAsOf', () => {
  it('matches a forward replay of the whole log at every event and between them', () => {
    for (let seed = 1; seed <= 60; seed += 1) {
      const table = generate(seed, 40 + (seed % 5) * 30);
      for (const at of times(table, rng(seed * 7))) {
        const answer = membersAsOf('Finance', table.today, table.events, at);
        const truth = forward(table.events, 'Finance', at);
        expect(answer.members, `seed ${seed} at ${new Date(at).toISOString()}`).toEqual(
          truth === 'absent' ? [] : truth,
        );
        expect(answer.contradictions).toBe(0);
        expect(answer.beforeLog).toBe(false);
      }
    }
  });

  it('with the log cut short, is right after its first event and says it cannot know before it', () => {
    for (let seed = 100; seed <= 140; seed += 1) {
      const full = generate(seed, 120);
      const cut = 10 + (seed % 40);
      const events = full.events.slice(0, full.events.length - cut);
      const oldest = Date.parse(events[events.length - 1].createdAt);
      for (const at of times({ events, today: full.today }, rng(seed))) {
        const answer = membersAsOf('Finance', full.today, events, at);
        const truth = forward(full.events, 'Finance', at);
        if (answer.beforeLog) {
          expect(at).toBeLessThan(oldest);
          continue;
        }
        const expected = truth === 'absent' ? [] : truth;
        expect(answer.members.map((m) => m.email)).toEqual(expected.map((m) => m.email));
        // A role is either right or admitted unknown (its member's addition was cut off).
        answer.members.forEach((m, i) => expect([expected[i].role, null]).toContain(m.role));
      }
    }
  });

  it.each([
    ['add', 'folder.member.add', 'a@x.test as write', { kind: 'add', email: 'a@x.test', role: 'write' }],
    ['remove', 'folder.member.remove', 'A@X.test', { kind: 'remove', email: 'a@x.test' }],
    [
      'role',
      'folder.member.role',
      'a@x.test: read → manager',
      { kind: 'role', email: 'a@x.test', from: 'read', to: 'manager' },
    ],
    ['an add without an address', 'folder.member.add', 'as read', null],
    ['a role change without an address', 'folder.member.role', 'read → write', null],
    ['another action', 'secret.reveal', 'a@x.test', null],
  ])('reads %s', (_name, action, detail, change) => {
    const e = { id: '1', createdAt: '2026-01-01T00:00:00Z', actorEmail: '', action, targetName: 'F', detail, ip: '' };
    expect(memberChange(e)).toEqual(change);
  });

  it('counts events that do not fit and texts it cannot read, and says so', () => {
    const ev = (id: string, createdAt: string, action: string, detail: string): AuditEvent => ({
      id,
      createdAt,
      actorEmail: '',
      action,
      targetName: 'Finance',
      detail,
      ip: '',
    });
    const events = [
      ev('3', '2026-12-03T00:00:00Z', 'folder.member.add', 'ghost@acme.test as read'),
      ev('2', '2026-12-02T00:00:00Z', 'folder.member.add', 'as read'),
      ev('1', '2026-12-01T00:00:00Z', 'folder.member.remove', 'bob@acme.test'),
    ];
    const today = [{ userId: 'u1', email: 'amy@acme.test', role: 'manager' }];
    const a = membersAsOf('Finance', today, events, Date.parse('2026-11-15T00:00:00Z'));
    expect(a.members).toEqual([
      { email: 'amy@acme.test', role: 'manager' },
      { email: 'bob@acme.test', role: null },
    ]);
    expect([a.undone, a.unreadable, a.contradictions, a.beforeLog]).toEqual([3, 1, 1, true]);
    const notes = asOfNotes(a, 'Finance').join('\n');
    expect(notes).toContain('reach back to 2026-12-01 00:00:00 UTC');
    expect(notes).toContain('older than the log');
    expect(notes).toContain('1 event of this folder could not be read');
    expect(notes).toContain('1 event did not fit');
  });
});
