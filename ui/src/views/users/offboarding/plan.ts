// What offboarding one or more people takes, worked out from fresh lists: their folders (and which
// of them would be left without a manager), groups, waiting devices and administrator role, the
// successors that can take each orphaned folder over, and the steps in the order that loses nothing.
// No components and no calls here, so every rule is testable on its own.
import type { Device, Folder, FolderMember, Group, MemberGrant, User } from '../../../types';
import { assignableRoles, roleInfo, roleRank } from '../roles';

export interface Me {
  userId: string;
  email: string;
  role: string;
}

export interface Lists {
  users: readonly User[];
  folders: readonly Folder[];
  /** Ids of the folders whose key this console holds. */
  keyed: readonly string[];
  groups: readonly Group[];
  /** Each person's devices, by user id. */
  devices: ReadonlyMap<string, readonly Device[]>;
}

export type FolderMark = 'only-member' | 'only-manager' | 'co-manager' | 'member';

export interface PersonFolder {
  folder: Folder;
  role: string;
  mark: FolderMark;
}

export interface PersonPlan {
  user: User;
  folders: PersonFolder[];
  groups: Group[];
  waitingDevices: Device[];
  /** The administrator role taken away, or null when there is none. */
  role: { from: string; removable: boolean; note: string } | null;
  /** Whether the account is still active and so gets suspended. */
  suspend: boolean;
  recoveryAdmin: boolean;
}

/** Someone who can become a folder's manager: promoted when already a member, else added. */
export interface Candidate {
  user: User;
  existing: boolean;
}

/** A folder in which no manager would stay once the people have left it. */
export interface Handover {
  folder: Folder;
  keyHeld: boolean;
  /** Nobody but the people leaving is a member: once they are out, nobody holds its key. */
  onlyMembers: boolean;
  /** Eligible successors, the signed-in administrator first when eligible. */
  candidates: Candidate[];
  /** Members who stay and hold the folder's key, so could add a successor themselves. */
  keyHolders: FolderMember[];
}

export interface Blocked {
  user: User;
  reason: string;
}

export interface Plan {
  people: PersonPlan[];
  blocked: Blocked[];
  handovers: Handover[];
}

/** What the administrator chose for one handover: a successor, or to leave it (confirmed). */
export type Choice = { successorId: string } | { leave: true; confirmed: boolean };

export type Step =
  | { kind: 'successor'; folder: Folder; successor: User; grant: MemberGrant }
  | { kind: 'folder'; folder: Folder; person: User }
  | { kind: 'group'; group: Group; person: User }
  | { kind: 'role'; person: User; from: string }
  | { kind: 'suspend'; person: User };

const isAdminRole = (role: string) => role !== 'user';

/** Why the signed-in administrator may not offboard this account, or null when it may. */
export function offboardBlock(u: User, me: Me): string | null {
  if (u.id === me.userId || (me.email !== '' && u.email === me.email)) {
    return 'You cannot offboard your own account; another administrator has to.';
  }
  if (!isAdminRole(me.role)) return 'Only administrators can offboard accounts.';
  if (roleRank(u.role) > roleRank(me.role)) {
    return `A ${roleInfo(me.role).label} cannot offboard a ${roleInfo(u.role).label}.`;
  }
  return null;
}

function roleChange(u: User, me: Me): PersonPlan['role'] {
  if (!isAdminRole(u.role)) return null;
  const grantable: readonly string[] = assignableRoles(me.role);
  const removable = grantable.includes(u.role) && grantable.includes('user');
  const from = roleInfo(u.role).label;
  return {
    from: u.role,
    removable,
    note: removable
      ? `${from} → User`
      : `stays ${from}: a ${roleInfo(me.role).label} cannot change it; ask a higher administrator`,
  };
}

const eligible = (u: User | undefined): u is User => !!u && u.active && u.hasKeys;

/** The signed-in administrator as a user record: signed in, so active and with a sharing key. */
function selfRecord(me: Me): User {
  return {
    id: me.userId,
    email: me.email,
    role: me.role,
    active: true,
    hasKeys: true,
    isAdmin: isAdminRole(me.role),
    pendingDevices: 0,
    publicKey: null,
  };
}

/**
 * The plan for offboarding `people` together. A folder counts as keeping a manager only through an
 * active manager who is not leaving, so offboarding two co-managers at once still asks for a successor.
 */
export function buildPlan(people: readonly User[], lists: Lists, me: Me, recoveryAdminId = ''): Plan {
  const blocked: Blocked[] = [];
  const leaving: User[] = [];
  for (const u of people) {
    const reason = offboardBlock(u, me);
    if (reason) blocked.push({ user: u, reason });
    else if (!leaving.some((l) => l.id === u.id)) leaving.push(u);
  }
  const leavingIds = new Set(leaving.map((u) => u.id));
  const byId = new Map(lists.users.map((u) => [u.id, u]));
  const keyed = new Set(lists.keyed);
  const self = byId.get(me.userId);

  const handovers: Handover[] = [];
  const markOf = new Map<string, { needs: boolean; onlyMembers: boolean }>();
  for (const folder of lists.folders) {
    if (!folder.members.some((m) => leavingIds.has(m.userId))) continue;
    const staying = folder.members.filter((m) => !leavingIds.has(m.userId));
    // A member missing from the list (another organisation's) is given the benefit of the doubt.
    const keepsManager = staying.some((m) => m.role === 'manager' && (byId.get(m.userId)?.active ?? true));
    const onlyMembers = staying.length === 0;
    markOf.set(folder.id, { needs: !keepsManager, onlyMembers });
    if (keepsManager) continue;
    const keyHeld = keyed.has(folder.id);
    const memberIds = new Set(staying.map((m) => m.userId));
    const candidates: Candidate[] = [];
    const offer = (u: User) => {
      if (leavingIds.has(u.id) || candidates.some((c) => c.user.id === u.id)) return;
      const existing = memberIds.has(u.id);
      // Without the key only a member who already holds it can take over, by promotion.
      if (!existing && (!keyHeld || !u.publicKey)) return;
      candidates.push({ user: u, existing });
    };
    // A signed-in administrator from a parent organisation is not in this list, but when already
    // a member (so holding the key) can still be promoted.
    const selfHere = self ?? (memberIds.has(me.userId) ? selfRecord(me) : undefined);
    if (eligible(selfHere)) offer(selfHere);
    for (const u of lists.users) if (eligible(u)) offer(u);
    handovers.push({
      folder,
      keyHeld,
      onlyMembers,
      candidates,
      keyHolders: staying.filter((m) => byId.get(m.userId)?.active ?? true),
    });
  }

  const plans: PersonPlan[] = leaving.map((user) => {
    const folders: PersonFolder[] = [];
    for (const folder of lists.folders) {
      const member = folder.members.find((m) => m.userId === user.id);
      if (!member) continue;
      const info = markOf.get(folder.id);
      let mark: FolderMark = 'member';
      if (info?.onlyMembers) mark = 'only-member';
      else if (member.role === 'manager') mark = info?.needs ? 'only-manager' : 'co-manager';
      folders.push({ folder, role: member.role, mark });
    }
    return {
      user,
      folders,
      groups: lists.groups.filter((g) => g.memberIds.includes(user.id)),
      waitingDevices: (lists.devices.get(user.id) ?? []).filter((d) => !d.approved),
      role: roleChange(user, me),
      suspend: user.active,
      recoveryAdmin: recoveryAdminId !== '' && recoveryAdminId === user.id,
    };
  });
  return { people: plans, blocked, handovers };
}

/**
 * The starting choices: where this console holds the key, the first candidate (the signed-in
 * administrator when eligible); elsewhere nothing, so leaving a folder without a manager is always
 * an explicit decision.
 */
export function defaultChoices(plan: Plan): Map<string, Choice> {
  const out = new Map<string, Choice>();
  for (const h of plan.handovers) {
    if (h.keyHeld && h.candidates.length > 0) out.set(h.folder.id, { successorId: h.candidates[0].user.id });
    else out.set(h.folder.id, { leave: true, confirmed: false });
  }
  return out;
}

/** The folders still waiting for a decision: no successor and no confirmation to leave them. */
export function undecided(plan: Plan, choices: ReadonlyMap<string, Choice>): Handover[] {
  return plan.handovers.filter((h) => {
    const c = choices.get(h.folder.id);
    if (!c) return true;
    if ('successorId' in c) return !h.candidates.some((cand) => cand.user.id === c.successorId);
    return !c.confirmed;
  });
}

/**
 * The steps in the order that loses nothing: successors first, so no folder is ever without a
 * manager it was meant to keep; then the people leave every folder, every group, their
 * administrator role where the signed-in role allows, and last their account is suspended.
 */
export function buildSteps(plan: Plan, choices: ReadonlyMap<string, Choice>): Step[] {
  const steps: Step[] = [];
  for (const h of plan.handovers) {
    const c = choices.get(h.folder.id);
    if (!c || !('successorId' in c)) continue;
    const cand = h.candidates.find((x) => x.user.id === c.successorId);
    if (!cand) continue;
    const grant: MemberGrant = cand.existing
      ? { userId: cand.user.id, role: 'manager', existing: true }
      : {
          userId: cand.user.id,
          role: 'manager',
          existing: false,
          publicKey: cand.user.publicKey ?? null,
          email: cand.user.email,
        };
    steps.push({ kind: 'successor', folder: h.folder, successor: cand.user, grant });
  }
  for (const p of plan.people)
    for (const f of p.folders) steps.push({ kind: 'folder', folder: f.folder, person: p.user });
  for (const p of plan.people) for (const group of p.groups) steps.push({ kind: 'group', group, person: p.user });
  for (const p of plan.people) {
    if (p.role?.removable) steps.push({ kind: 'role', person: p.user, from: p.role.from });
  }
  for (const p of plan.people) if (p.suspend) steps.push({ kind: 'suspend', person: p.user });
  return steps;
}

/** One line naming a step, as the progress list and the record show it. */
export function stepLabel(step: Step): string {
  switch (step.kind) {
    case 'successor':
      return step.grant.existing
        ? `Make ${step.successor.email} manager of “${step.folder.name}”`
        : `Add ${step.successor.email} to “${step.folder.name}” as manager, with the folder key sealed to them`;
    case 'folder':
      return `Remove ${step.person.email} from “${step.folder.name}”`;
    case 'group':
      return `Remove ${step.person.email} from the group “${step.group.name}”`;
    case 'role':
      return `Take away ${step.person.email}'s ${roleInfo(step.from).label} role`;
    case 'suspend':
      return `Suspend ${step.person.email}`;
  }
}

/** Whether the plan has anything to do at all. */
export function isEmptyPlan(plan: Plan, steps: readonly Step[]): boolean {
  return plan.people.length === 0 || steps.length === 0;
}

/** Whether two step lists send the same commands (a successor's key included). */
export function sameSteps(a: readonly Step[], b: readonly Step[]): boolean {
  const sig = (s: Step) => `${stepLabel(s)}|${s.kind === 'successor' ? (s.grant.publicKey ?? '') : ''}`;
  return a.length === b.length && a.every((s, i) => sig(s) === sig(b[i]));
}

/** The choices for a plan read again: the earlier ones where they still fit, the defaults elsewhere. */
export function carryChoices(plan: Plan, earlier: ReadonlyMap<string, Choice>): Map<string, Choice> {
  const out = defaultChoices(plan);
  for (const h of plan.handovers) {
    const c = earlier.get(h.folder.id);
    if (!c) continue;
    if ('leave' in c || h.candidates.some((x) => x.user.id === c.successorId)) out.set(h.folder.id, c);
  }
  return out;
}
