// Stand-ins the view tests share: the command table, the toasts shown, and records with
// ordinary defaults. The tests mock '../../api' and '../../shared/toast' with these.
import { afterEach, beforeEach, vi } from 'vitest';
import { cleanup } from '@testing-library/preact';
import type { Folder, Tenant, User } from '../types';

const entries: Record<string, ReturnType<typeof vi.fn>> = {};

/** Every command the views call; an entry no test set answers null. */
export const api = new Proxy(entries, {
  get(target, key: string) {
    if (!target[key]) target[key] = vi.fn(() => Promise.resolve(null));
    return target[key];
  },
});

/** The toasts shown, as [text, kind]. */
export const notes: [string, string][] = [];

export function notify(text: string, kind = 'info') {
  notes.push([text, kind]);
}

export function resetFakes() {
  for (const key of Object.keys(entries)) delete entries[key];
  notes.length = 0;
}

/** Each view test starts with no commands set and no toasts, and ends unmounted. */
export function setUpViewTests() {
  // Role queries in jsdom are slow on a busy machine; these tests wait on nothing else.
  vi.setConfig({ testTimeout: 30_000 });
  beforeEach(resetFakes);
  afterEach(cleanup);
}

export function tenant(id: string, parentId: string | null, depth: number, extra: Partial<Tenant> = {}): Tenant {
  return {
    id,
    name: id.toUpperCase(),
    parentId,
    depth,
    isRoot: depth === 0,
    kind: 'standard',
    domains: [],
    users: 1,
    folders: 0,
    active: true,
    recoveryAdminId: null,
    ssoOnlyLogin: false,
    ...extra,
  };
}

export function user(id: string, email: string, role = 'user', extra: Partial<User> = {}): User {
  return {
    id,
    email,
    role,
    active: true,
    hasKeys: true,
    isAdmin: role !== 'user',
    pendingDevices: 0,
    publicKey: `pk-${id}`,
    ...extra,
  };
}

/** A folder whose members are given as "role:id" (the e-mail is the id at acme.test). */
export function folder(id: string, name: string, members: string[], extra: Partial<Folder> = {}): Folder {
  return {
    id,
    name,
    itemCount: 1,
    updatedAt: '',
    members: members.map((m) => {
      const [role, userId] = m.split(':');
      return { userId, email: `${userId}@acme.test`, role };
    }),
    ...extra,
  };
}
