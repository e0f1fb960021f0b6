// What needs attention: each card's rule over the lists the console already holds. The views a
// card opens filter with the same rules, so a card's count is always the number of rows it opens.
import type { Folder, Group, PolicyRecord, ScimToken, SsoSettings, Tenant, User } from '../../types';
import { usersById } from '../../shared/user-index';

export type CardKey =
  | 'devices-waiting'
  | 'never-signed-in'
  | 'suspended-with-access'
  | 'folders-unkeyed'
  | 'folders-at-risk'
  | 'no-recovery-admin'
  | 'stale-tokens'
  | 'policy-baseline'
  | 'sso-not-required'
  | 'single-admin';

/** The tab each card opens. */
export const CARD_TAB = {
  'devices-waiting': 'users',
  'never-signed-in': 'users',
  'suspended-with-access': 'users',
  'single-admin': 'users',
  'folders-unkeyed': 'folders',
  'folders-at-risk': 'folders',
  'no-recovery-admin': 'tenants',
  'stale-tokens': 'identity',
  'sso-not-required': 'identity',
  'policy-baseline': 'policies',
} as const satisfies Record<CardKey, string>;

export type CardTab = (typeof CARD_TAB)[CardKey];
export type CardsOf<T extends CardTab> = { [K in CardKey]: (typeof CARD_TAB)[K] extends T ? K : never }[CardKey];

/** A provisioning token unused this long is one nobody would miss. */
export const STALE_TOKEN_DAYS = 90;
const DAY_MS = 86_400_000;

// ---- Row rules, shared with the views the cards open ----------------------------------------

/** Who still reaches shared data: members of any folder or group. */
export function accessHolders(folders: readonly Folder[], groups: readonly Group[]): Set<string> {
  const ids = new Set<string>();
  for (const f of folders) for (const m of f.members) ids.add(m.userId);
  for (const g of groups) for (const id of g.memberIds) ids.add(id);
  return ids;
}

/** The user rule of a card of the Users view. */
export function userRule(
  card: CardsOf<'users'>,
  lists: { folders: readonly Folder[]; groups: readonly Group[] },
): (u: User) => boolean {
  switch (card) {
    case 'devices-waiting':
      return (u) => u.pendingDevices > 0;
    case 'never-signed-in':
      return (u) => u.active && !u.hasKeys;
    case 'suspended-with-access': {
      const holders = accessHolders(lists.folders, lists.groups);
      return (u) => !u.active && holders.has(u.id);
    }
    case 'single-admin':
      return (u) => u.active && u.isAdmin;
  }
}

/** Whether an account is active, by id; undefined for one the list does not hold. */
export interface ActiveById {
  get(id: string): boolean | undefined;
}

/** `ActiveById` of a list, read from its index. */
export function activeOf(users: readonly User[]): ActiveById {
  const byId = usersById(users);
  return { get: (id) => byId.get(id)?.active };
}

/** Why a folder is at risk, or null: no members, no manager, or only suspended managers. */
export function folderRisk(f: Folder, activeById: ActiveById): string | null {
  if (f.members.length === 0) return 'no members';
  const managers = f.members.filter((m) => m.role === 'manager');
  if (managers.length === 0) return 'no manager';
  // A manager missing from the list belongs to no account this organisation still has.
  if (managers.every((m) => activeById.get(m.userId) !== true)) return 'only suspended managers';
  return null;
}

export function folderRule(
  card: CardsOf<'folders'>,
  lists: { users: readonly User[]; keyedFolders: readonly string[] },
): (f: Folder) => boolean {
  if (card === 'folders-unkeyed') {
    const keyed = new Set(lists.keyedFolders);
    return (f) => !keyed.has(f.id);
  }
  const activeById = activeOf(lists.users);
  return (f) => folderRisk(f, activeById) !== null;
}

export function tenantRule(): (t: Tenant) => boolean {
  return (t) => !t.recoveryAdminId;
}

/** A token never used, or last used more than STALE_TOKEN_DAYS ago. */
export function tokenRule(now: number): (t: ScimToken) => boolean {
  return (t) => {
    if (!t.lastUsedAt) return true;
    const used = Date.parse(t.lastUsedAt);
    return Number.isNaN(used) || now - used > STALE_TOKEN_DAYS * DAY_MS;
  };
}

export interface Baseline {
  key: 'minMasterPasswordLength' | 'generatorMinLength' | 'maxAutoLockMinutes';
  label: string;
  /** The baseline in words. */
  expected: string;
  why: string;
  meets: (value: number) => boolean;
}

export const POLICY_BASELINE: readonly Baseline[] = [
  {
    key: 'minMasterPasswordLength',
    label: 'Minimum master password length',
    expected: 'at least 12',
    why: 'the master password guards every key in the vault; shorter ones fall to offline guessing',
    meets: (v) => v >= 12,
  },
  {
    key: 'generatorMinLength',
    label: 'Minimum generated password length',
    expected: 'at least 16',
    why: 'generated passwords cost nothing to lengthen and are never typed',
    meets: (v) => v >= 16,
  },
  {
    key: 'maxAutoLockMinutes',
    label: 'Maximum auto-lock delay',
    expected: 'from 1 to 15 minutes',
    why: 'an unlocked vault on an unattended machine is open to anyone passing',
    meets: (v) => v >= 1 && v <= 15,
  },
];

/** The baseline settings the policy misses; a value that is not a number misses too. */
export function policyMisses(policy: PolicyRecord): Baseline[] {
  return POLICY_BASELINE.filter((b) => {
    const v = policy[b.key];
    return typeof v !== 'number' || !Number.isFinite(v) || !b.meets(v);
  });
}

/** Single sign-on set up but optional: a password alone still opens the account. */
export function ssoNotRequired(sso: SsoSettings): boolean {
  return sso.enabled && !sso.enforce;
}

// ---- The cards ---------------------------------------------------------------------------------

export interface OverviewLists {
  users: readonly User[];
  folders: readonly Folder[];
  groups: readonly Group[];
  keyedFolders: readonly string[];
  tenants: readonly Tenant[];
}

/** The three settings the Overview reads for the active organisation; an Error when unreadable. */
export interface OrgSettings {
  tokens: readonly ScimToken[] | Error | null;
  policies: PolicyRecord | Error | null;
  sso: SsoSettings | Error | null;
}

export interface Viewer {
  userId: string;
  activeTenant: string | null;
}

export interface AttentionCard {
  key: CardKey;
  title: string;
  /** Null while the list it counts is loading or could not be read. */
  count: number | null;
  why: string;
  /** More on what was found: who may act, totals, which settings. */
  detail?: string;
  /** What stopped the count, when it could not be made. */
  error?: string;
  action: string;
}

function countWhere<T>(items: readonly T[], rule: (item: T) => boolean): number {
  let n = 0;
  for (const item of items) if (rule(item)) n += 1;
  return n;
}

function plural(n: number, one: string, many = `${one}s`): string {
  return `${n} ${n === 1 ? one : many}`;
}

/**
 * What the user cards count, in one pass over the users: each count is the number of users the
 * card's rule (`userRule`) keeps, and the recovery administrator's account for the device card.
 */
export interface UserTally {
  waiting: number;
  /** Devices waiting, over all the waiting users. */
  devices: number;
  neverSignedIn: number;
  suspendedWithAccess: number;
  activeAdmins: number;
  recovery: User | undefined;
}

export function tallyUsers(lists: OverviewLists, recoveryId: string): UserTally {
  const t: UserTally = {
    waiting: 0,
    devices: 0,
    neverSignedIn: 0,
    suspendedWithAccess: 0,
    activeAdmins: 0,
    recovery: undefined,
  };
  const suspended: User[] = [];
  for (const u of lists.users) {
    if (u.pendingDevices > 0) {
      t.waiting += 1;
      t.devices += u.pendingDevices;
    }
    if (u.active) {
      if (!u.hasKeys) t.neverSignedIn += 1;
      if (u.isAdmin) t.activeAdmins += 1;
    } else {
      suspended.push(u);
    }
    if (t.recovery === undefined && recoveryId && u.id === recoveryId) t.recovery = u;
  }

  // Suspended accounts are few: only their memberships are looked for.
  if (suspended.length > 0) {
    const ids = new Set(suspended.map((u) => u.id));
    const holding = new Set<string>();
    for (const f of lists.folders) for (const m of f.members) if (ids.has(m.userId)) holding.add(m.userId);
    for (const g of lists.groups) for (const id of g.memberIds) if (ids.has(id)) holding.add(id);
    t.suspendedWithAccess = countWhere(suspended, (u) => holding.has(u.id));
  }
  return t;
}

function deviceCard(lists: OverviewLists, viewer: Viewer, tally: UserTally): AttentionCard {
  const org = lists.tenants.find((t) => t.id === viewer.activeTenant);
  const recoveryId = org?.recoveryAdminId ?? '';
  const recovery = tally.recovery;
  let who: string;
  if (!recoveryId) who = 'Nobody can approve them: this organisation has no recovery administrator.';
  else if (recoveryId === viewer.userId) who = 'You approve them, as recovery administrator.';
  else if (recovery && !recovery.active)
    who = `Nobody can approve them: the recovery administrator ${recovery.email} is suspended.`;
  else who = `Only the recovery administrator${recovery ? `, ${recovery.email},` : ''} can approve them.`;
  return {
    key: 'devices-waiting',
    title: 'Devices waiting for approval',
    count: tally.waiting,
    why: 'These people cannot open their vault on a new device until someone approves it.',
    detail: tally.waiting > 0 ? `${plural(tally.devices, 'device')} in all. ${who}` : undefined,
    action: 'Show these users',
  };
}

function settingsCard<T>(
  value: T | Error | null,
  card: Omit<AttentionCard, 'count' | 'error'>,
  count: (v: T) => number,
  detail?: (v: T) => string | undefined,
): AttentionCard {
  if (value === null) return { ...card, count: null };
  if (value instanceof Error) return { ...card, count: null, error: value.message };
  const n = count(value);
  return { ...card, count: n, detail: n > 0 ? detail?.(value) : undefined };
}

/**
 * Every card, those with something to do first, each group in a fixed order. One pass over the
 * users serves every user card, so a hundred thousand accounts stay within a frame.
 */
export function attentionCards(
  lists: OverviewLists,
  settings: OrgSettings,
  viewer: Viewer,
  now: number,
): AttentionCard[] {
  const org = lists.tenants.find((t) => t.id === viewer.activeTenant);
  const tally = tallyUsers(lists, org?.recoveryAdminId ?? '');
  const adminCount = tally.activeAdmins;
  const cards: AttentionCard[] = [
    deviceCard(lists, viewer, tally),
    {
      key: 'never-signed-in',
      title: 'Accounts that never signed in',
      count: tally.neverSignedIn,
      why: 'They have no sharing key yet, so no folder can be shared with them.',
      action: 'Show these users',
    },
    {
      key: 'suspended-with-access',
      title: 'Suspended accounts that still hold access',
      count: tally.suspendedWithAccess,
      why: 'They are still members of shared folders or groups; reactivating them restores it all.',
      action: 'Show these users',
    },
    {
      key: 'folders-unkeyed',
      title: 'Folders this console cannot share',
      count: countWhere(lists.folders, folderRule('folders-unkeyed', lists)),
      why: 'You hold no key for them, so you cannot add members; only their managers can.',
      action: 'Show these folders',
    },
    {
      key: 'folders-at-risk',
      title: 'Folders at risk',
      count: countWhere(lists.folders, folderRule('folders-at-risk', lists)),
      why: 'No members, no manager, or only suspended managers: nobody can look after them.',
      action: 'Show these folders',
    },
    {
      key: 'no-recovery-admin',
      title: 'Organisations without a recovery administrator',
      count: countWhere(lists.tenants, tenantRule()),
      why: 'Nobody there can approve new devices or recover a forgotten master password.',
      action: 'Show these organisations',
    },
    settingsCard(
      settings.tokens,
      {
        key: 'stale-tokens',
        title: 'Provisioning tokens not in use',
        why: `Never used, or unused for ${STALE_TOKEN_DAYS} days: a forgotten token still creates and removes accounts.`,
        action: 'Show these tokens',
      },
      (tokens) => countWhere(tokens, tokenRule(now)),
    ),
    settingsCard(
      settings.policies,
      {
        key: 'policy-baseline',
        title: 'Policy settings below the baseline',
        why: 'Baseline: master passwords of 12 or more, generated passwords of 16 or more, auto-lock within 15 minutes. This console follows the policy too: it locks itself once idle for its maximum auto-lock delay.',
        action: 'Show these settings',
      },
      (policy) => policyMisses(policy).length,
      (policy) =>
        policyMisses(policy)
          .map((b) => `${b.label}: ${String(policy[b.key])}, baseline ${b.expected}`)
          .join('; '),
    ),
    settingsCard(
      settings.sso,
      {
        key: 'sso-not-required',
        title: 'Single sign-on configured but not required',
        why: 'People may still sign in with a password alone, outside your directory’s controls.',
        action: 'Show the setting',
      },
      (sso) => (ssoNotRequired(sso) ? 1 : 0),
    ),
    {
      key: 'single-admin',
      title: 'Single administrator',
      count: adminCount === 1 ? 1 : 0,
      why: 'This organisation has one active administrator: if they are away or leave, nobody can manage it.',
      action: 'Show the administrator',
    },
  ];
  const busy = cards.filter((c) => c.count !== 0);
  const quiet = cards.filter((c) => c.count === 0);
  return [...busy, ...quiet];
}
