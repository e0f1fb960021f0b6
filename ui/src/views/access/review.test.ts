import { describe, expect, it } from 'vitest';
import type { Folder } from '../../types';
import { folder, tenant, user } from '../test-support';
import { runSteps } from '../users/offboarding/runner';
import {
  MAX_REVIEW_ITEMS,
  decide,
  evidenceEvents,
  pendingSteps,
  progress,
  readReview,
  readyToSeal,
  recordStep,
  startReview,
  type Review,
  type ReviewStep,
} from './review';

const NOW = new Date('2027-01-04T10:00:00Z');
const later = (min: number) => new Date(NOW.getTime() + min * 60_000);

const folders: Folder[] = [
  folder('f2', 'HR', ['manager:me', 'read:bob']),
  folder('f1', 'Finance', ['manager:me', 'write:amy']),
];
const users = [
  user('me', 'me@acme.test', 'root_admin'),
  user('amy', 'amy@acme.test', 'user', { escrowedTo: 'me' }),
  user('bob', 'bob@acme.test', 'user', { escrowedTo: 'me' }),
];
const acme = tenant('t1', null, 0, { name: 'Acme', recoveryAdminId: 'me' });

function started(): Review {
  return startReview(acme, folders, users, { kind: 'organisation', folderIds: [] }, 'me@acme.test', NOW, 'r-1');
}

describe('an access review', () => {
  it('holds every access in scope, folders by name, and the recovery reach with its count', () => {
    const r = started();
    expect(r.items.map((i) => [i.key, i.role])).toEqual([
      ['f1/amy', 'write'],
      ['f1/me', 'manager'],
      ['f2/bob', 'read'],
      ['f2/me', 'manager'],
      ['recovery/me', 'recovery administrator (2 escrowed vaults)'],
    ]);
    const some = startReview(acme, folders, users, { kind: 'folders', folderIds: ['f2'] }, 'me', NOW, 'r-2');
    expect(some.scope.folderIds).toEqual(['f2']);
    expect(some.items.map((i) => i.key)).toEqual(['f2/bob', 'f2/me', 'recovery/me']);
    const many: Folder = {
      ...folders[0],
      members: Array.from({ length: MAX_REVIEW_ITEMS + 1 }, (_, i) => ({
        userId: `u${i}`,
        email: `u${i}@x`,
        role: 'read',
      })),
    };
    expect(() => startReview(acme, [many], users, { kind: 'organisation', folderIds: [] }, 'me', NOW, 'r')).toThrow(
      'at most 20000',
    );
  });

  it('takes decisions with who and when, and no role change to the same role', () => {
    let r = started();
    r = decide(r, 'f1/amy', 'change', 'read', 'needs less', 'me@acme.test', later(1));
    r = decide(r, 'f2/bob', 'change', 'read', '', 'me@acme.test', later(2));
    expect(r.items[0]).toMatchObject({
      decision: 'change',
      newRole: 'read',
      reason: 'needs less',
      decidedBy: 'me@acme.test',
    });
    expect(r.items[2]).toMatchObject({ decision: null, decidedBy: null });
    expect(progress(r)).toEqual({ decided: 1, total: 5 });
    expect(() => decide(r, 'recovery/me', 'change', 'read', '', 'me', NOW)).toThrow('kept or removed');
  });

  it('applies removals, then role changes, then the recovery reach; stops at a refusal and resumes', async () => {
    let r = started();
    r = decide(r, 'f1/amy', 'change', 'read', '', 'me', later(1));
    r = decide(r, 'f1/me', 'keep', null, '', 'me', later(2));
    r = decide(r, 'f2/bob', 'remove', null, 'left the team', 'me', later(3));
    r = decide(r, 'f2/me', 'keep', null, '', 'me', later(4));
    r = decide(r, 'recovery/me', 'remove', null, '', 'me', later(5));
    expect(pendingSteps(r).map((s) => `${s.action} ${s.item.key}`)).toEqual([
      'remove f2/bob',
      'role f1/amy',
      'recovery recovery/me',
    ]);
    expect(() => decide(recordStep(r, pendingSteps(r)[0], NOW, null), 'f1/me', 'remove', null, '', 'me', NOW)).toThrow(
      'decisions are fixed',
    );

    const sent: string[] = [];
    const run = async (refuse: string | null) => {
      const steps = pendingSteps(r);
      return runSteps<ReviewStep>(
        steps,
        async (s) => {
          sent.push(s.item.key);
          if (s.item.key === refuse) throw new Error('the server said no');
        },
        (e) => (e instanceof Error ? e.message : String(e)),
        (states) =>
          states.forEach((st, i) => {
            if (st.state === 'done' && !r.applied.some((a) => a.key === steps[i].item.key && a.outcome === 'done'))
              r = recordStep(r, steps[i], later(10), null);
            if (st.state === 'failed' && !r.applied.some((a) => a.key === steps[i].item.key))
              r = recordStep(r, steps[i], later(10), st.error);
          }),
      );
    };
    expect((await run('f1/amy')).failedAt).toBe(1);
    expect(readyToSeal(r)).toBe(false);
    expect(r.applied.map((a) => [a.key, a.outcome, a.error])).toEqual([
      ['f2/bob', 'done', null],
      ['f1/amy', 'refused', 'the server said no'],
    ]);
    // Saved and read back, as after a restart: the run picks up at the refused step.
    r = readReview(JSON.parse(JSON.stringify(r)));
    expect((await run(null)).failedAt).toBe(-1);
    expect(sent).toEqual(['f2/bob', 'f1/amy', 'f1/amy', 'recovery/me']);
    expect(readyToSeal(r)).toBe(true);

    const evidence = evidenceEvents(r, later(20).toISOString());
    expect(evidence[0]).toMatchObject({
      kind: 'review.finish',
      decided: 5,
      kept: 2,
      changed: 1,
      removed: 2,
      stepsDone: 3,
    });
    expect(evidence[evidence.length - 1]).toMatchObject({ kind: 'review.start', accesses: 5, by: 'me@acme.test' });
    expect(evidence.filter((e) => e.kind === 'review.decision')).toHaveLength(5);
    expect(evidence.find((e) => e.kind === 'review.decision' && e.member === 'bob@acme.test')).toMatchObject({
      decision: 'remove',
      reason: 'left the team',
      by: 'me',
      createdAt: later(3).toISOString(),
    });
    // Newest first: the recovery reach, Amy's role on the second try, the refusal, Bob's removal.
    expect(evidence.filter((e) => e.kind === 'review.applied').map((e) => `${e.member} ${e.outcome}`)).toEqual([
      'me@acme.test done',
      'amy@acme.test done',
      'amy@acme.test refused',
      'bob@acme.test done',
    ]);
    expect(new Set(evidence.map((e) => e.id)).size).toBe(evidence.length);
  });

  it.each([
    ['null', null, 'not one this console wrote'],
    ['another format', { format: 'x', id: 'r', items: [] }, 'not one this console wrote'],
    ['no steps list', { format: 'quillet-access-review/1', id: 'r', items: [] }, 'incomplete'],
    [
      'an unknown decision',
      {
        ...JSON.parse(
          JSON.stringify(startReview(acme, folders, users, { kind: 'organisation', folderIds: [] }, 'me', NOW, 'r')),
        ),
        items: [{ key: 'k', userId: 'u', email: 'e', role: 'read', decision: 'maybe' }],
      },
      'decision it cannot read',
    ],
  ])('refuses a saved review with %s', (_name, value, error) => {
    expect(() => readReview(value)).toThrow(error);
  });
});
