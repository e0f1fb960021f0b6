import { describe, expect, it, vi } from 'vitest';
import type { AuditEvent } from '../../types';
import { ACTIVITY_MAX_PAGES, ACTIVITY_PAGE, readRecentEvents, summarise, windowStart } from './activity';

const NOW = Date.parse('2026-06-30T15:00:00Z');
const HOUR = 3_600_000;

function event(at: number, action: string, actorEmail = 'a@x'): AuditEvent {
  return {
    id: String(at),
    createdAt: new Date(at).toISOString(),
    actorEmail,
    action,
    targetName: '',
    detail: '',
    ip: '',
  };
}

describe('summarise', () => {
  it('counts each UTC day of the window by kind, and ranks the actors', () => {
    const events = [
      event(NOW - HOUR, 'user.login', 'b@x'),
      event(NOW - 2 * HOUR, 'secret.copy', 'b@x'),
      event(NOW - 3 * HOUR, 'folder.member.add', 'a@x'),
      event(NOW - 24 * HOUR, 'user.role', 'c@x'),
      event(NOW - 24 * HOUR - 1, 'user.login', ''),
      // Before the first day of the window: left out.
      event(windowStart(NOW) - 1, 'user.login', 'old@x'),
    ];
    const s = summarise(events, NOW, 2);
    expect(s.days).toHaveLength(30);
    expect(s.days[0].date).toBe('2026-06-01');
    expect(s.days[29]).toEqual({
      date: '2026-06-30',
      counts: { signin: 1, secrets: 1, sharing: 1, other: 0 },
      total: 3,
    });
    expect(s.days[28]).toMatchObject({ date: '2026-06-29', counts: { signin: 1, other: 1 }, total: 2 });
    expect(s.events).toBe(5);
    expect(s.actors).toEqual([
      { email: 'b@x', count: 2 },
      { email: 'a@x', count: 1 },
    ]);
  });
});

/** A log of `count` events, one an hour back from NOW, served in pages as the server does. */
function fakeLog(count: number) {
  const all = Array.from({ length: count }, (_, i) => event(NOW - (i + 1) * HOUR, 'user.login'));
  return vi.fn(async (query: string) => {
    const params = new URLSearchParams(query.slice(1));
    const before = params.get('before');
    const limit = Number(params.get('limit'));
    return all.filter((e) => !before || e.createdAt < before).slice(0, limit);
  });
}

describe('readRecentEvents', () => {
  it('stops at a short page', async () => {
    const log = fakeLog(ACTIVITY_PAGE + 10);
    const pages: number[] = [];
    const read = await readRecentEvents(log, NOW, (n) => pages.push(n));
    expect(read).toMatchObject({ capped: false });
    expect(read.events).toHaveLength(ACTIVITY_PAGE + 10);
    expect(pages).toEqual([1, 2]);
    expect(log.mock.calls.map(([q]) => q)).toEqual([
      `?limit=${ACTIVITY_PAGE}`,
      `?before=${encodeURIComponent(read.events[ACTIVITY_PAGE - 1].createdAt)}&limit=${ACTIVITY_PAGE}`,
    ]);
  });

  it('stops once a page reaches past the window', async () => {
    // An event an hour: 30 days is 720 events, so the second page already goes past.
    const log = fakeLog(5000);
    const read = await readRecentEvents(log, NOW);
    expect(log).toHaveBeenCalledTimes(2);
    expect(read.capped).toBe(false);
  });

  it('stops at the page bound and says so', async () => {
    const all = Array.from({ length: ACTIVITY_PAGE }, (_, i) => event(NOW - i, 'user.login'));
    let offset = 0;
    const log = vi.fn(async () => all.map((e) => ({ ...e, createdAt: new Date(NOW - offset++).toISOString() })));
    const read = await readRecentEvents(log, NOW);
    expect(log).toHaveBeenCalledTimes(ACTIVITY_MAX_PAGES);
    expect(read.capped).toBe(true);
  });

  it('fails on an answer that is not a list', async () => {
    await expect(readRecentEvents(async () => ({ nope: 1 }), NOW)).rejects.toThrow('unexpected answer from list_audit');
  });
});
