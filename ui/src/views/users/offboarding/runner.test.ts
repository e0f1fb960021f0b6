import { describe, expect, it } from 'vitest';
import type { Folder, Group, User } from '../../../types';
import { user } from '../../test-support';
import { buildPlan, buildSteps, defaultChoices, type Lists, type Step } from './plan';
import { runProgressText, runSteps } from './runner';
import { recordJson, recordText } from './record';

const me = { userId: 'a', email: 'admin@x.test', role: 'root_admin' };

// A small stand-in for the server: the lists, changed by each step as the server would.
function world() {
  const users: User[] = [
    user('a', 'admin@x.test', 'root_admin'),
    user('p', 'pat@x.test', 'admin'),
    user('q', 'quinn@x.test'),
  ];
  const folders: Folder[] = [
    { id: 'f1', name: 'Legal', itemCount: 3, updatedAt: '', members: [] },
    { id: 'f2', name: 'Board', itemCount: 1, updatedAt: '', members: [] },
  ];
  folders[0].members = [
    { userId: 'p', email: 'pat@x.test', role: 'manager' },
    { userId: 'a', email: 'admin@x.test', role: 'read' },
  ];
  folders[1].members = [
    { userId: 'p', email: 'pat@x.test', role: 'manager' },
    { userId: 'q', email: 'quinn@x.test', role: 'read' },
  ];
  const groups: Group[] = [{ id: 'g', name: 'Team', memberIds: ['p', 'q'] }];
  const sent: string[] = [];
  const apply = (s: Step) => {
    switch (s.kind) {
      case 'successor': {
        const f = folders.find((x) => x.id === s.folder.id)!;
        const m = f.members.find((x) => x.userId === s.grant.userId);
        if (m) m.role = 'manager';
        else f.members.push({ userId: s.grant.userId, email: s.successor.email, role: 'manager' });
        sent.push(`set_member ${s.folder.id} ${s.grant.userId} ${s.grant.existing ? 'promote' : 'add'}`);
        break;
      }
      case 'folder': {
        const f = folders.find((x) => x.id === s.folder.id)!;
        f.members = f.members.filter((x) => x.userId !== s.person.id);
        sent.push(`remove_member ${s.folder.id} ${s.person.id}`);
        break;
      }
      case 'group':
        groups[0].memberIds = groups[0].memberIds.filter((id) => id !== s.person.id);
        sent.push(`set_group_member ${s.group.id} ${s.person.id} false`);
        break;
      case 'role':
        users[1] = { ...users[1], role: 'user', isAdmin: false };
        sent.push(`set_user_role ${s.person.id} user`);
        break;
      case 'suspend':
        users[1] = { ...users[1], active: false };
        sent.push(`set_user_active ${s.person.id} false`);
        break;
    }
  };
  const lists = (): Lists => ({
    users: users.map((u) => ({ ...u })),
    folders: folders.map((f) => ({ ...f, members: f.members.map((m) => ({ ...m })) })),
    keyed: ['f1'],
    groups: groups.map((g) => ({ ...g, memberIds: [...g.memberIds] })),
    devices: new Map(),
  });
  return { apply, lists, sent, person: () => users[1] };
}

function planFor(w: ReturnType<typeof world>) {
  const l = w.lists();
  const plan = buildPlan([l.users.find((u) => u.id === 'p')!], l, me);
  const choices = defaultChoices(plan);
  choices.set('f2', { leave: true, confirmed: true });
  return { plan, choices, steps: buildSteps(plan, choices) };
}

describe('runSteps', () => {
  it('sends every step in order, one at a time', async () => {
    const w = world();
    const { steps } = planFor(w);
    let inFlight = 0;
    let peak = 0;
    const seen: string[] = [];
    const outcome = await runSteps(
      steps,
      async (s) => {
        inFlight += 1;
        peak = Math.max(peak, inFlight);
        await new Promise((r) => setTimeout(r, 1));
        w.apply(s);
        inFlight -= 1;
      },
      String,
      (states) => seen.push(states.map((x) => x.state[0]).join('')),
    );
    expect(peak).toBe(1);
    expect(outcome).toMatchObject({ done: 6, failedAt: -1 });
    expect(w.sent).toEqual([
      'set_member f1 a promote',
      'remove_member f1 p',
      'remove_member f2 p',
      'set_group_member g p false',
      'set_user_role p user',
      'set_user_active p false',
    ]);
    expect(seen.slice(0, 3)).toEqual(['wwwwww', 'rwwwww', 'dwwwww']);
    expect(runProgressText(outcome.states)).toBe('All 6 steps done');
    // Afterwards a fresh plan finds nothing left.
    expect(planFor(w).steps).toEqual([]);
  });

  it('stops at the first refusal, sends nothing after it, and a fresh plan offers only what is left', async () => {
    const w = world();
    const first = planFor(w);
    const outcome = await runSteps(
      first.steps,
      async (s) => {
        if (s.kind === 'group') throw new Error('you may not change groups');
        w.apply(s);
      },
      (e) => (e as Error).message,
    );
    expect(outcome.failedAt).toBe(3);
    expect(outcome.states.map((s) => s.state)).toEqual(['done', 'done', 'done', 'failed', 'not-run', 'not-run']);
    expect(outcome.states[3]).toEqual({ state: 'failed', error: 'you may not change groups' });
    expect(runProgressText(outcome.states)).toBe('Stopped at step 4 of 6: 3 done, 3 left');
    expect(w.sent).toHaveLength(3);

    const text = recordText({
      ...first,
      states: outcome.states,
      by: me.email,
      at: '2026-12-15T16:00:00Z',
      fingerprints: new Map(),
    });
    expect(text).toContain('Folder “Legal” (manager) — successor admin@x.test, promoted (done)');
    expect(text).toContain('Folder “Board” (manager) — left without a manager (confirmed)');
    expect(text).toContain('4. Remove pat@x.test from the group “Team”: failed (you may not change groups)');
    expect(text).toContain('6. Suspend pat@x.test: not run');
    const json = JSON.parse(
      recordJson({ ...first, states: outcome.states, by: me.email, at: 'now', fingerprints: new Map() }),
    ) as { steps: { result: string }[]; people: { groups: { name: string }[] }[] };
    expect(json.steps.map((s) => s.result)).toEqual(['done', 'done', 'done', 'failed', 'not run', 'not run']);
    expect(json.people[0].groups).toEqual([{ id: 'g', name: 'Team' }]);

    // Reopening: the hand-over and the folders are done, so only the rest is offered.
    const again = planFor(w);
    expect(again.plan.handovers).toEqual([]);
    expect(again.steps.map((s) => s.kind)).toEqual(['group', 'role', 'suspend']);
    await runSteps(again.steps, async (s) => w.apply(s), String);
    expect(w.person()).toMatchObject({ role: 'user', active: false });
    expect(w.sent.slice(3)).toEqual(['set_group_member g p false', 'set_user_role p user', 'set_user_active p false']);
  });
});
