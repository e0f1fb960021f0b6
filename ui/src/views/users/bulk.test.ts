import { describe, expect, it } from 'vitest';
import { user } from '../test-support';
import {
  actionTitle,
  appliesTo,
  headerState,
  notSelectableReason,
  preview,
  progressText,
  pruneSelection,
  runBounded,
  selectableIds,
  summaryText,
  toggleAll,
  type BulkAction,
  type Outcome,
} from './bulk';

const wait = (ms: number) => new Promise((r) => setTimeout(r, ms));

describe('runBounded', () => {
  const cases: { name: string; delays: number[]; limit: number; fail: number[]; peak: number }[] = [
    {
      name: 'ten items, four at a time, later ones finish first',
      delays: [9, 8, 7, 6, 5, 4, 3, 2, 1, 0],
      limit: 4,
      fail: [],
      peak: 4,
    },
    {
      name: 'failures in the middle do not stop the rest',
      delays: [3, 1, 4, 1, 5, 9, 2, 6],
      limit: 4,
      fail: [1, 2, 6],
      peak: 4,
    },
    { name: 'every item fails', delays: [1, 1, 1, 1, 1, 1], limit: 4, fail: [0, 1, 2, 3, 4, 5], peak: 4 },
    { name: 'fewer items than the limit', delays: [2, 0], limit: 4, fail: [0], peak: 2 },
    { name: 'a limit of one runs them one by one', delays: [2, 0, 1], limit: 1, fail: [], peak: 1 },
    { name: 'a limit below one still runs them', delays: [0, 0], limit: 0, fail: [], peak: 1 },
    { name: 'nothing to run', delays: [], limit: 4, fail: [], peak: 0 },
  ];
  it.each(cases)('$name', async ({ delays, limit, fail, peak }) => {
    let inFlight = 0;
    let highest = 0;
    const started: number[] = [];
    const settled: [number, Outcome<string>][] = [];
    const outcomes = await runBounded(
      delays,
      limit,
      async (delay, index) => {
        started.push(index);
        inFlight += 1;
        highest = Math.max(highest, inFlight);
        await wait(delay);
        inFlight -= 1;
        if (fail.includes(index)) throw new Error(`no ${index}`);
        return `ok ${index}`;
      },
      (index, outcome) => settled.push([index, outcome]),
      (e) => (e instanceof Error ? e.message : 'odd'),
    );
    expect(highest).toBe(peak);
    expect(started).toEqual(delays.map((_, i) => i));
    expect(outcomes).toEqual(
      delays.map((_, i) => (fail.includes(i) ? { ok: false, error: `no ${i}` } : { ok: true, value: `ok ${i}` })),
    );
    // Each outcome is reported once, as it settles, with the same value the answer holds.
    expect(settled).toHaveLength(delays.length);
    for (const [index, outcome] of settled) expect(outcome).toEqual(outcomes[index]);
  });

  it('counts a task that throws before its promise as a failure', async () => {
    const outcomes = await runBounded([1, 2], 4, (n) => {
      if (n === 1) throw new Error('at once');
      return Promise.resolve(n);
    });
    expect(outcomes).toEqual([
      { ok: false, error: 'Error: at once' },
      { ok: true, value: 2 },
    ]);
  });
});

describe('wording', () => {
  const move: BulkAction = { kind: 'move', tenantId: 't2', tenantName: 'Acme Europe' };
  it.each<[BulkAction, number, number, string]>([
    [{ kind: 'suspend' }, 12, 1, '12 suspended, 1 failed'],
    [{ kind: 'suspend' }, 3, 0, '3 suspended'],
    [{ kind: 'reactivate' }, 0, 2, '0 reactivated, 2 failed'],
    [{ kind: 'role', role: 'admin' }, 4, 0, '4 now Admin'],
    [{ kind: 'role', role: 'tenant_admin' }, 1, 3, '1 now Tenant Admin, 3 failed'],
    [move, 2, 1, '2 moved to Acme Europe, 1 failed'],
  ])('summary of %j with %i done and %i failed', (action, ok, failed, text) => {
    expect(summaryText(action, ok, failed)).toBe(text);
  });

  it.each<[BulkAction, number, string]>([
    [{ kind: 'suspend' }, 1, 'Suspend 1 account'],
    [{ kind: 'reactivate' }, 7, 'Reactivate 7 accounts'],
    [{ kind: 'role', role: 'user' }, 2, 'Make 2 accounts User'],
    [move, 3, 'Move 3 accounts to Acme Europe'],
  ])('title of %j for %i', (action, n, text) => {
    expect(actionTitle(action, n)).toBe(text);
  });

  it('names progress by the action', () => {
    expect(progressText({ kind: 'suspend' }, 3, 12)).toBe('Suspending 3 of 12…');
    expect(progressText(move, 0, 2)).toBe('Moving 0 of 2…');
  });

  it.each<[number, number, number]>([
    [0, 0, 0],
    [3, 3, 0],
    [5, 5, 0],
    [6, 5, 1],
    [12, 5, 7],
  ])('preview of %i e-mails shows %i and leaves %i', (n, shown, more) => {
    const emails = Array.from({ length: n }, (_, i) => `u${i}@x.test`);
    const p = preview(emails);
    expect(p.shown).toEqual(emails.slice(0, shown));
    expect(p.more).toBe(more);
  });
});

describe('which rows apply and may be picked', () => {
  const active = user('a', 'a@x.test');
  const suspended = user('s', 's@x.test', 'user', { active: false });
  it.each<[BulkAction, boolean, boolean]>([
    [{ kind: 'suspend' }, true, false],
    [{ kind: 'reactivate' }, false, true],
    [{ kind: 'role', role: 'user' }, false, false],
    [{ kind: 'role', role: 'admin' }, true, true],
    [{ kind: 'move', tenantId: 't', tenantName: 'T' }, true, true],
  ])('%j applies to an active user: %s, to a suspended one: %s', (action, onActive, onSuspended) => {
    expect(appliesTo(action, active)).toBe(onActive);
    expect(appliesTo(action, suspended)).toBe(onSuspended);
  });

  // Rows by role, and whether each signed-in role may pick them (the own row never).
  const rows = ['root_admin', 'tenant_admin', 'admin', 'user'];
  it.each<[string, boolean[]]>([
    ['root_admin', [true, true, true, true]],
    ['tenant_admin', [false, false, true, true]],
    ['admin', [false, false, false, true]],
    ['user', [false, false, false, false]],
  ])('a %s may pick rows of %j', (own, allowed) => {
    const me = { role: own, userId: 'me' };
    rows.forEach((role, i) => {
      const reason = notSelectableReason(user(role, `${role}@x.test`, role), me);
      expect(reason === null).toBe(allowed[i]);
      if (reason !== null) expect(reason).toContain('cannot change the account of a');
    });
    expect(notSelectableReason(user('me', 'me@x.test', 'user'), me)).toMatch(/own account/);
    // The one-pass list agrees with the reasons, the own row left out.
    const list = [...rows.map((role) => user(role, `${role}@x.test`, role)), user('me', 'me@x.test', 'user')];
    expect(selectableIds(list, me)).toEqual(rows.filter((_, i) => allowed[i]));
  });

  it.each<[string, string, string, boolean]>([
    ['the own id, the address in other letter case', 'me', 'ME@x.test', true],
    ['another account with the own address', 'twin', 'me@x.test', false],
    ['an empty id', '', '', false],
  ])('knows the own account by id: %s', (_name, id, address, own) => {
    const me = { role: 'root_admin', userId: 'me' };
    expect(notSelectableReason(user(id, address), me) !== null).toBe(own);
    expect(selectableIds([user(id, address)], me)).toEqual(own ? [] : [id]);
  });

  it('treats no signed-in id as matching no row', () => {
    expect(notSelectableReason(user('', 'x@x.test'), { role: 'root_admin', userId: '' })).toBeNull();
  });
});

describe('selection', () => {
  const set = (...ids: string[]) => new Set(ids);
  it.each<[string, string[], string[], string, string[]]>([
    ['nothing picked', [], ['a', 'b'], 'none', ['a', 'b']],
    ['part of the filter', ['a'], ['a', 'b'], 'some', ['a', 'b']],
    ['only rows outside the filter', ['z'], ['a', 'b'], 'some', ['a', 'b', 'z']],
    ['the whole filter', ['a', 'b'], ['a', 'b'], 'all', []],
    ['the filter and more', ['a', 'b', 'z'], ['a', 'b'], 'all', ['z']],
    ['an empty filter', ['z'], [], 'some', ['z']],
  ])('%s', (_name, picked, candidates, state, afterToggle) => {
    expect(headerState(set(...picked), candidates)).toBe(state);
    expect([...toggleAll(set(...picked), candidates)].sort()).toEqual(afterToggle);
  });

  it('drops rows that left the list or may no longer be picked, and keeps the same set otherwise', () => {
    const me = { role: 'tenant_admin', userId: 'me' };
    const users = [user('a', 'a@x.test'), user('b', 'b@x.test', 'root_admin'), user('c', 'c@x.test')];
    const picked = set('a', 'b', 'gone');
    expect([...pruneSelection(picked, users, me)].sort()).toEqual(['a']);
    const kept = set('a', 'c');
    expect(pruneSelection(kept, users, me)).toBe(kept);
  });
});
