import { describe, expect, it } from 'vitest';
import type { Folder, PolicyRecord, ScimToken, SsoSettings } from '../../types';
import { tenant, user } from '../test-support';
import {
  attentionCards,
  folderRisk,
  folderRule,
  policyMisses,
  tallyUsers,
  ssoNotRequired,
  tenantRule,
  tokenRule,
  userRule,
  type CardKey,
  type OrgSettings,
  type OverviewLists,
} from './rules';

const NOW = Date.parse('2026-06-01T12:00:00Z');
const DAY = 86_400_000;

const me = user('u-me', 'me@acme.test', 'root_admin', { isAdmin: true, hasKeys: true });
const root = tenant('t1', null, 0, { recoveryAdminId: 'u-me' });

function folder(id: string, members: [string, string][]): Folder {
  return {
    id,
    name: id,
    itemCount: 0,
    updatedAt: '',
    members: members.map(([userId, role]) => ({ userId, email: `${userId}@x`, role })),
  };
}

const GOOD_POLICY: PolicyRecord = {
  minMasterPasswordLength: 12,
  generatorMinLength: 16,
  maxAutoLockMinutes: 15,
  sharedFolderCreation: 'admins',
};
const SSO_OFF: SsoSettings = {
  enabled: false,
  provider: 'okta',
  issuer: '',
  clientId: '',
  clientSecretSet: false,
  enforce: false,
  domains: [],
  redirectUri: '',
  scimBaseUrl: '',
};
function token(id: string, lastUsedAt: string): ScimToken {
  return { id, name: id, createdAt: '2026-01-01T00:00:00Z', lastUsedAt };
}

/** A healthy organisation: two active administrators, a managed keyed folder, all settings fine. */
function healthy(): { lists: OverviewLists; settings: OrgSettings } {
  const other = user('u-2', 'two@acme.test', 'admin', { isAdmin: true, hasKeys: true });
  return {
    lists: {
      users: [me, other],
      folders: [folder('f-ok', [['u-me', 'manager']])],
      groups: [],
      keyedFolders: ['f-ok'],
      tenants: [root],
    },
    settings: { tokens: [token('k-ok', '2026-05-30T00:00:00Z')], policies: GOOD_POLICY, sso: SSO_OFF },
  };
}

function count(cards: ReturnType<typeof attentionCards>, key: CardKey): number | null {
  const card = cards.find((c) => c.key === key);
  if (!card) throw new Error(`no card ${key}`);
  return card.count;
}

function cardsOf(lists: OverviewLists, settings: OrgSettings, userId = 'u-me') {
  return attentionCards(lists, settings, { userId, activeTenant: 't1' }, NOW);
}

type Case = {
  card: CardKey;
  change: (f: { lists: OverviewLists; settings: OrgSettings }) => void;
  /** The ids the view's filter keeps (policy keys, or the one setting, for forms). */
  rows: string[];
  selected: (f: { lists: OverviewLists; settings: OrgSettings }) => string[];
};

const ids = <T extends { id: string }>(items: readonly T[]) => items.map((i) => i.id);

const CASES: Case[] = [
  {
    card: 'devices-waiting',
    change: (f) => {
      f.lists.users = [...f.lists.users, user('u-a', 'a@x', 'user', { pendingDevices: 2 }), user('u-b', 'b@x')];
    },
    rows: ['u-a'],
    selected: (f) => ids(f.lists.users.filter(userRule('devices-waiting', f.lists))),
  },
  {
    card: 'never-signed-in',
    change: (f) => {
      f.lists.users = [
        ...f.lists.users,
        user('u-new', 'new@x', 'user', { hasKeys: false }),
        // Suspended without a key: not waiting for anything.
        user('u-gone', 'gone@x', 'user', { hasKeys: false, active: false }),
      ];
    },
    rows: ['u-new'],
    selected: (f) => ids(f.lists.users.filter(userRule('never-signed-in', f.lists))),
  },
  {
    card: 'suspended-with-access',
    change: (f) => {
      const off = { active: false, hasKeys: true };
      f.lists.users = [
        ...f.lists.users,
        user('u-f', 'f@x', 'user', off),
        user('u-g', 'g@x', 'user', off),
        user('u-none', 'none@x', 'user', off),
      ];
      f.lists.folders = [
        folder('f-ok', [
          ['u-me', 'manager'],
          ['u-f', 'read'],
        ]),
      ];
      f.lists.groups = [{ id: 'g1', name: 'G', memberIds: ['u-g'] }];
    },
    rows: ['u-f', 'u-g'],
    selected: (f) => ids(f.lists.users.filter(userRule('suspended-with-access', f.lists))),
  },
  {
    card: 'folders-unkeyed',
    change: (f) => {
      f.lists.folders = [...f.lists.folders, folder('f-nokey', [['u-2', 'manager']])];
    },
    rows: ['f-nokey'],
    selected: (f) => ids(f.lists.folders.filter(folderRule('folders-unkeyed', f.lists))),
  },
  {
    card: 'folders-at-risk',
    change: (f) => {
      // u-left: a manager whose account is no longer in the organisation.
      f.lists.folders = [
        ...f.lists.folders,
        folder('f-empty', []),
        folder('f-nomgr', [['u-me', 'write']]),
        folder('f-offmgr', [
          ['u-left', 'manager'],
          ['u-me', 'read'],
        ]),
        folder('f-twomgr', [
          ['u-left', 'manager'],
          ['u-me', 'manager'],
        ]),
      ];
      f.lists.keyedFolders = ids(f.lists.folders);
    },
    rows: ['f-empty', 'f-nomgr', 'f-offmgr'],
    selected: (f) => ids(f.lists.folders.filter(folderRule('folders-at-risk', f.lists))),
  },
  {
    card: 'no-recovery-admin',
    change: (f) => {
      f.lists.tenants = [...f.lists.tenants, tenant('t2', 't1', 1), tenant('t3', 't1', 1, { recoveryAdminId: 'x' })];
    },
    rows: ['t2'],
    selected: (f) => ids(f.lists.tenants.filter(tenantRule())),
  },
  {
    card: 'stale-tokens',
    change: (f) => {
      f.settings.tokens = [
        token('k-ok', new Date(NOW - 89 * DAY).toISOString()),
        token('k-never', ''),
        token('k-old', new Date(NOW - 91 * DAY).toISOString()),
      ];
    },
    rows: ['k-never', 'k-old'],
    selected: (f) => ids((f.settings.tokens as ScimToken[]).filter(tokenRule(NOW))),
  },
  {
    card: 'policy-baseline',
    change: (f) => {
      f.settings.policies = { ...GOOD_POLICY, minMasterPasswordLength: 10, maxAutoLockMinutes: 0 };
    },
    rows: ['minMasterPasswordLength', 'maxAutoLockMinutes'],
    selected: (f) => policyMisses(f.settings.policies as PolicyRecord).map((b) => b.key),
  },
  {
    card: 'sso-not-required',
    change: (f) => {
      f.settings.sso = { ...SSO_OFF, enabled: true };
    },
    rows: ['sso'],
    selected: (f) => (ssoNotRequired(f.settings.sso as SsoSettings) ? ['sso'] : []),
  },
  {
    card: 'single-admin',
    change: (f) => {
      f.lists.users = [
        me,
        user('u-2', 'two@acme.test', 'admin', { isAdmin: true, active: false }),
        user('u-3', 'three@x', 'user'),
      ];
    },
    rows: ['u-me'],
    selected: (f) => ids(f.lists.users.filter(userRule('single-admin', f.lists))),
  },
];

describe('attention cards', () => {
  it('are all at zero for a healthy organisation', () => {
    const { lists, settings } = healthy();
    const cards = cardsOf(lists, settings);
    expect(cards).toHaveLength(CASES.length);
    expect(cards.filter((c) => c.count !== 0)).toEqual([]);
  });

  it.each(CASES)('$card counts exactly the rows its filter opens', ({ card, change, rows, selected }) => {
    const fixture = healthy();
    change(fixture);
    const cards = cardsOf(fixture.lists, fixture.settings);
    expect(count(cards, card)).toBe(rows.length);
    expect(selected(fixture)).toEqual(rows);
    // Only this card has something to do, and it comes first.
    expect(cards.filter((c) => c.count !== 0).map((c) => c.key)).toEqual([card]);
    expect(cards[0].key).toBe(card);
  });

  it('says who may approve waiting devices', () => {
    const waiting = user('u-a', 'a@x', 'user', { pendingDevices: 1 });
    const other = user('u-r', 'rec@x', 'admin', { isAdmin: true });
    const detail = (recoveryAdminId: string | null, users = [me, waiting, other]) => {
      const { lists, settings } = healthy();
      lists.users = users;
      lists.tenants = [{ ...root, recoveryAdminId }];
      return cardsOf(lists, settings).find((c) => c.key === 'devices-waiting')?.detail;
    };
    expect(detail('u-me')).toBe('1 device in all. You approve them, as recovery administrator.');
    expect(detail('u-r')).toBe('1 device in all. Only the recovery administrator, rec@x, can approve them.');
    expect(detail(null)).toMatch(/Nobody can approve them: this organisation has no recovery administrator/);
    expect(detail('u-r', [me, waiting, { ...other, active: false }])).toMatch(/rec@x is suspended/);
  });

  it('keeps a card uncounted while its settings load, and says why when they failed', () => {
    const { lists } = healthy();
    const cards = cardsOf(lists, { tokens: null, policies: new Error('forbidden'), sso: SSO_OFF });
    const tokens = cards.find((c) => c.key === 'stale-tokens');
    const policies = cards.find((c) => c.key === 'policy-baseline');
    expect(tokens?.count).toBeNull();
    expect(policies).toMatchObject({ count: null, error: 'forbidden' });
    expect(count(cards, 'sso-not-required')).toBe(0);
  });

  it('tells why a folder is at risk', () => {
    const active = new Map([
      ['u-on', true],
      ['u-off', false],
    ]);
    expect(folderRisk(folder('a', []), active)).toBe('no members');
    expect(folderRisk(folder('b', [['u-on', 'write']]), active)).toBe('no manager');
    expect(
      folderRisk(
        folder('c', [
          ['u-off', 'manager'],
          ['u-on', 'read'],
        ]),
        active,
      ),
    ).toBe('only suspended managers');
    expect(
      folderRisk(
        folder('d', [
          ['u-off', 'manager'],
          ['u-on', 'manager'],
        ]),
        active,
      ),
    ).toBeNull();
  });

  it('names the policy settings below the baseline', () => {
    const { lists, settings } = healthy();
    settings.policies = { ...GOOD_POLICY, generatorMinLength: 12 };
    const card = cardsOf(lists, settings).find((c) => c.key === 'policy-baseline');
    expect(card?.detail).toBe('Minimum generated password length: 12, baseline at least 16');
  });
});

describe('the one pass over the users', () => {
  // A mixed organisation: every flag in every combination, a few managers missing from the list.
  function mixed(): OverviewLists {
    const users = Array.from({ length: 96 }, (_, i) =>
      user(`u${i}`, `u${i}@x`, i % 5 === 0 ? 'admin' : 'user', {
        active: i % 3 !== 0,
        hasKeys: i % 4 !== 0,
        isAdmin: i % 5 === 0,
        pendingDevices: i % 7 === 0 ? (i % 2) + 1 : 0,
      }),
    );
    const folders = Array.from({ length: 30 }, (_, i) =>
      folder(
        `f${i}`,
        Array.from({ length: i % 4 }, (_, k): [string, string] => [
          k === 0 && i % 6 === 0 ? `gone${i}` : `u${(i * 7 + k * 11) % 96}`,
          (i + k) % 3 === 0 ? 'manager' : 'read',
        ]),
      ),
    );
    const groups = [
      { id: 'g1', name: 'G1', memberIds: ['u3', 'u9', 'u10', 'nobody'] },
      { id: 'g2', name: 'G2', memberIds: ['u30', 'u31'] },
    ];
    return { users, folders, groups, keyedFolders: ['f1', 'f2'], tenants: [root] };
  }

  it('counts what each card rule keeps', () => {
    const lists = mixed();
    const t = tallyUsers(lists, 'u7');
    const kept = (card: Parameters<typeof userRule>[0]) => lists.users.filter(userRule(card, lists));
    expect(t.waiting).toBe(kept('devices-waiting').length);
    expect(t.devices).toBe(kept('devices-waiting').reduce((n, u) => n + u.pendingDevices, 0));
    expect(t.neverSignedIn).toBe(kept('never-signed-in').length);
    expect(t.suspendedWithAccess).toBe(kept('suspended-with-access').length);
    expect(t.activeAdmins).toBe(kept('single-admin').length);
    expect(t.recovery?.id).toBe('u7');
    expect(t.suspendedWithAccess).toBeGreaterThan(0);
  });

  it('finds the folders at risk as the Folders view does', () => {
    const lists = mixed();
    const t = tallyUsers(lists, '');
    const activeById = new Map(lists.users.map((u) => [u.id, u.active]));
    const atRisk = lists.folders.filter((f) => folderRisk(f, activeById) !== null).map((f) => f.id);
    expect(lists.folders.filter(folderRule('folders-at-risk', lists)).map((f) => f.id)).toEqual(atRisk);
    expect(atRisk.length).toBeGreaterThan(0);
    expect(count(cardsOf(lists, healthy().settings), 'folders-at-risk')).toBe(atRisk.length);
    expect(count(cardsOf(lists, healthy().settings), 'suspended-with-access')).toBe(t.suspendedWithAccess);
  });
});
