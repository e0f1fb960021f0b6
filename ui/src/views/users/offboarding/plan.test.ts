import { describe, expect, it } from 'vitest';
import type { Device, Folder, Group, User } from '../../../types';
import { user } from '../../test-support';
import {
  buildPlan,
  buildSteps,
  carryChoices,
  defaultChoices,
  sameSteps,
  stepLabel,
  undecided,
  type Lists,
  type Me,
} from './plan';

const me: Me = { userId: 'a', email: 'admin@x.test', role: 'root_admin' };
const A = user('a', 'admin@x.test', 'root_admin');
const P = user('p', 'pat@x.test');
const Q = user('q', 'quinn@x.test');
const R = user('r', 'rory@x.test');
const K = user('k', 'kim@x.test', 'user', { hasKeys: false, publicKey: null });
const S = user('s', 'sam@x.test', 'user', { active: false });
const USERS = [A, P, Q, R, K, S];

function folder(id: string, members: [string, string][]): Folder {
  return {
    id,
    name: id.toUpperCase(),
    itemCount: 1,
    updatedAt: '',
    members: members.map(([userId, role]) => ({ userId, email: USERS.find((u) => u.id === userId)!.email, role })),
  };
}

const root = (role: string) => ({ userId: 'root', email: 'root@parent.test', role });

function lists(folders: Folder[], keyed: string[], extra: Partial<Lists> = {}): Lists {
  return { users: USERS, folders, keyed, groups: [], devices: new Map(), ...extra };
}

interface Case {
  name: string;
  people?: User[];
  lists: Lists;
  me?: Me;
  /** The person's folder marks, by folder id. */
  marks: Record<string, string>;
  /** Per handover: candidates as "id" (added) or "id*" (promoted), and the key holders. */
  handovers: { folder: string; keyHeld: boolean; onlyMembers: boolean; candidates: string[]; holders: string[] }[];
  blocked?: string[];
}

const cases: Case[] = [
  {
    name: 'sole manager of a folder whose key is held: the signed-in admin first, then members, then others',
    lists: lists(
      [
        folder('f', [
          ['p', 'manager'],
          ['r', 'write'],
          ['a', 'read'],
        ]),
      ],
      ['f'],
    ),
    marks: { f: 'only-manager' },
    handovers: [{ folder: 'f', keyHeld: true, onlyMembers: false, candidates: ['a*', 'q', 'r*'], holders: ['r', 'a'] }],
  },
  {
    name: 'co-manager: another active manager stays, so nothing to hand over',
    lists: lists(
      [
        folder('f', [
          ['p', 'manager'],
          ['q', 'manager'],
        ]),
      ],
      ['f'],
    ),
    marks: { f: 'co-manager' },
    handovers: [],
  },
  {
    name: 'a suspended co-manager does not count as one who stays',
    lists: lists(
      [
        folder('f', [
          ['p', 'manager'],
          ['s', 'manager'],
          ['a', 'read'],
        ]),
      ],
      ['f'],
    ),
    marks: { f: 'only-manager' },
    handovers: [{ folder: 'f', keyHeld: true, onlyMembers: false, candidates: ['a*', 'q', 'r'], holders: ['a'] }],
  },
  {
    name: 'only member: nobody stays, nobody holds the key',
    lists: lists([folder('f', [['p', 'manager']])], []),
    marks: { f: 'only-member' },
    handovers: [{ folder: 'f', keyHeld: false, onlyMembers: true, candidates: [], holders: [] }],
  },
  {
    name: 'key not held: only members who stay can be promoted, and they are named as key holders',
    lists: lists(
      [
        folder('f', [
          ['p', 'manager'],
          ['r', 'read'],
          ['k', 'read'],
        ]),
      ],
      [],
    ),
    marks: { f: 'only-manager' },
    // Kim is a member but has no sharing key in the list, so is not offered.
    handovers: [{ folder: 'f', keyHeld: false, onlyMembers: false, candidates: ['r*'], holders: ['r', 'k'] }],
  },
  {
    name: 'successors without keys or suspended are never offered',
    lists: lists([folder('f', [['p', 'manager']])], ['f'], {
      users: [A, P, K, S, user('n', 'nokey@x.test', 'user', { publicKey: '' })],
    }),
    marks: { f: 'only-member' },
    handovers: [{ folder: 'f', keyHeld: true, onlyMembers: true, candidates: ['a'], holders: [] }],
  },
  {
    name: 'an ordinary member just leaves',
    lists: lists(
      [
        folder('f', [
          ['q', 'manager'],
          ['p', 'write'],
        ]),
      ],
      [],
    ),
    marks: { f: 'member' },
    handovers: [],
  },
  {
    name: 'two co-managers leaving together still need a successor',
    people: [P, Q],
    lists: lists(
      [
        folder('f', [
          ['p', 'manager'],
          ['q', 'manager'],
          ['r', 'read'],
        ]),
      ],
      ['f'],
    ),
    marks: { f: 'only-manager' },
    handovers: [{ folder: 'f', keyHeld: true, onlyMembers: false, candidates: ['a', 'r*'], holders: ['r'] }],
  },
  {
    name: 'the person is the signed-in admin: refused, nothing planned',
    people: [A],
    lists: lists([folder('f', [['a', 'manager']])], ['f']),
    marks: {},
    handovers: [],
    blocked: ['You cannot offboard your own account; another administrator has to.'],
  },
  {
    name: 'a signed-in admin outside this organisation is not offered',
    me: { userId: 'elsewhere', email: 'root@other.test', role: 'root_admin' },
    lists: lists(
      [
        folder('f', [
          ['p', 'manager'],
          ['r', 'read'],
        ]),
      ],
      ['f'],
    ),
    marks: { f: 'only-manager' },
    handovers: [{ folder: 'f', keyHeld: true, onlyMembers: false, candidates: ['a', 'q', 'r*'], holders: ['r'] }],
  },
  {
    name: 'a signed-in admin from a parent organisation who is a member can be promoted, not added',
    me: { userId: 'root', email: 'root@parent.test', role: 'root_admin' },
    lists: lists(
      [
        { ...folder('f', [['p', 'manager']]), members: [...folder('f', [['p', 'manager']]).members, root('read')] },
        folder('g', [['p', 'manager']]),
      ],
      ['f', 'g'],
    ),
    marks: { f: 'only-manager', g: 'only-member' },
    handovers: [
      { folder: 'f', keyHeld: true, onlyMembers: false, candidates: ['root*', 'a', 'q', 'r'], holders: ['root'] },
      { folder: 'g', keyHeld: true, onlyMembers: true, candidates: ['a', 'q', 'r'], holders: [] },
    ],
  },
  {
    name: 'an admin may not offboard a higher role',
    people: [user('t', 'ta@x.test', 'tenant_admin')],
    me: { userId: 'a', email: 'admin@x.test', role: 'admin' },
    lists: lists([], []),
    marks: {},
    handovers: [],
    blocked: ['A Admin cannot offboard a Tenant Admin.'],
  },
];

describe('buildPlan', () => {
  it.each(cases)('$name', (c) => {
    const plan = buildPlan(c.people ?? [P], c.lists, c.me ?? me);
    expect(plan.blocked.map((b) => b.reason)).toEqual(c.blocked ?? []);
    const marks = Object.fromEntries(plan.people[0]?.folders.map((f) => [f.folder.id, f.mark]) ?? []);
    expect(marks).toEqual(c.marks);
    expect(
      plan.handovers.map((h) => ({
        folder: h.folder.id,
        keyHeld: h.keyHeld,
        onlyMembers: h.onlyMembers,
        candidates: h.candidates.map((x) => x.user.id + (x.existing ? '*' : '')).sort(),
        holders: h.keyHolders.map((m) => m.userId),
      })),
    ).toEqual(c.handovers.map((h) => ({ ...h, candidates: [...h.candidates].sort() })));
    // The signed-in administrator, when eligible, comes first.
    for (const h of plan.handovers) {
      const self = h.candidates.findIndex((x) => x.user.id === (c.me ?? me).userId);
      if (self >= 0) expect(self).toBe(0);
    }
  });
});

describe('the rest of the plan', () => {
  const groups: Group[] = [
    { id: 'g1', name: 'Ops', memberIds: ['p', 'q'] },
    { id: 'g2', name: 'All', memberIds: ['q'] },
  ];
  const devices = new Map<string, Device[]>([
    [
      'p',
      [
        { id: 'd1', name: 'Phone', approved: true },
        { id: 'd2', name: 'Laptop', approved: false },
      ],
    ],
  ]);

  it.each([
    { who: 'root_admin', person: 'admin', removable: true, note: 'Admin → User' },
    { who: 'tenant_admin', person: 'admin', removable: true, note: 'Admin → User' },
    { who: 'admin', person: 'admin', removable: false, note: /^stays Admin: a Admin cannot change it/ },
    { who: 'root_admin', person: 'user', removable: null, note: null },
  ])('a $who offboarding a $person: role removable $removable', ({ who, person, removable, note }) => {
    const p = { ...P, role: person, isAdmin: person !== 'user' };
    const plan = buildPlan([p], lists([], [], { groups, devices }), { ...me, role: who });
    const pp = plan.people[0];
    expect(pp.groups.map((g) => g.id)).toEqual(['g1']);
    expect(pp.waitingDevices.map((d) => d.id)).toEqual(['d2']);
    expect(pp.role?.removable ?? null).toBe(removable);
    if (note === null) expect(pp.role).toBeNull();
    else expect(pp.role!.note).toMatch(note);
    expect(buildSteps(plan, new Map()).some((s) => s.kind === 'role')).toBe(removable === true);
  });

  it('orders the steps safely and asks for every folder left without a manager', () => {
    const fs = [
      folder('held', [
        ['p', 'manager'],
        ['a', 'read'],
      ]),
      folder('nokey', [
        ['p', 'manager'],
        ['r', 'read'],
      ]),
      folder('co', [
        ['p', 'manager'],
        ['q', 'manager'],
      ]),
    ];
    const plan = buildPlan([{ ...P, role: 'admin', isAdmin: true }], lists(fs, ['held'], { groups }), me);
    const choices = defaultChoices(plan);
    expect(choices.get('held')).toEqual({ successorId: 'a' });
    expect(choices.get('nokey')).toEqual({ leave: true, confirmed: false });
    expect(undecided(plan, choices).map((h) => h.folder.id)).toEqual(['nokey']);

    choices.set('nokey', { leave: true, confirmed: true });
    expect(undecided(plan, choices)).toEqual([]);
    const steps = buildSteps(plan, choices);
    expect(steps.map((s) => s.kind)).toEqual(['successor', 'folder', 'folder', 'folder', 'group', 'role', 'suspend']);
    expect(steps[0]).toMatchObject({ grant: { userId: 'a', role: 'manager', existing: true } });
    expect(steps.map(stepLabel)).toEqual([
      'Make admin@x.test manager of “HELD”',
      'Remove pat@x.test from “HELD”',
      'Remove pat@x.test from “NOKEY”',
      'Remove pat@x.test from “CO”',
      'Remove pat@x.test from the group “Ops”',
      "Take away pat@x.test's Admin role",
      'Suspend pat@x.test',
    ]);

    // A new member gets the key sealed to the public key of the list.
    choices.set('held', { successorId: 'q' });
    expect(buildSteps(plan, choices)[0]).toMatchObject({
      grant: { userId: 'q', role: 'manager', existing: false, publicKey: 'pk-q', email: 'quinn@x.test' },
    });
    // A choice that is no candidate (gone from the list) counts as undecided and sends nothing.
    choices.set('held', { successorId: 'k' });
    expect(undecided(plan, choices).map((h) => h.folder.id)).toEqual(['held']);
    expect(buildSteps(plan, choices)[0].kind).toBe('folder');
  });

  it('plans nothing to suspend for an account already suspended', () => {
    const plan = buildPlan([S], lists([], []), me);
    expect(buildSteps(plan, new Map())).toEqual([]);
  });

  it('compares plans read again: same commands, same successor key; choices carried where they fit', () => {
    const fs = [
      folder('held', [
        ['p', 'manager'],
        ['a', 'read'],
      ]),
      folder('nokey', [
        ['p', 'manager'],
        ['r', 'read'],
      ]),
    ];
    const plan = buildPlan([P], lists(fs, ['held']), me);
    const choices = new Map(defaultChoices(plan)).set('held', { successorId: 'q' });
    choices.set('nokey', { leave: true, confirmed: true });
    const steps = buildSteps(plan, choices);

    const again = buildPlan([P], lists(fs, ['held']), me);
    expect(sameSteps(buildSteps(again, carryChoices(again, choices)), steps)).toBe(true);
    // Quinn's sharing key changed in between: the fingerprint shown is no longer the one sealed to.
    const rekeyed = lists(fs, ['held'], {
      users: USERS.map((u) => (u.id === 'q' ? { ...u, publicKey: 'pk-new' } : u)),
    });
    const moved = buildPlan([P], rekeyed, me);
    expect(sameSteps(buildSteps(moved, carryChoices(moved, choices)), steps)).toBe(false);
    // Quinn gone: the folder falls back to the default successor, and the plan differs.
    const gone = buildPlan([P], lists(fs, ['held'], { users: USERS.filter((u) => u.id !== 'q') }), me);
    const carried = carryChoices(gone, choices);
    expect(carried.get('held')).toEqual({ successorId: 'a' });
    expect(carried.get('nokey')).toEqual({ leave: true, confirmed: true });
    expect(sameSteps(buildSteps(gone, carried), steps)).toBe(false);
  });
});
