// What the command palette offers: the views, the actions, and the records of the shared lists.
import { VIEWS, type ViewKey } from '../views/registry';
import type { Folder, Group, Tenant, User } from '../types';
import { buildIndex, type SearchIndex } from './fuzzy';

export type PaletteAction =
  | 'refresh'
  | 'lock'
  | 'sign-out'
  | 'create-folder'
  | 'create-group'
  | 'export-activity'
  | 'offboard'
  | 'access-person'
  | 'access-folder'
  | 'access-review'
  | 'shortcuts';

export type PaletteEntry =
  | { kind: 'view'; tab: ViewKey; label: string }
  | { kind: 'action'; action: PaletteAction; label: string }
  | { kind: 'tenant'; id: string; label: string }
  | { kind: 'user'; id: string; label: string }
  | { kind: 'folder'; id: string; label: string }
  | { kind: 'group'; id: string; label: string };

export const ACTIONS: ReadonlyArray<{ action: PaletteAction; label: string }> = [
  { action: 'refresh', label: 'Refresh' },
  { action: 'create-folder', label: 'Create folder…' },
  { action: 'create-group', label: 'Create group…' },
  { action: 'export-activity', label: 'Export activity…' },
  { action: 'offboard', label: 'Offboard someone…' },
  { action: 'access-person', label: 'Access of someone…' },
  { action: 'access-folder', label: 'Access to a folder…' },
  { action: 'access-review', label: 'Review access…' },
  { action: 'shortcuts', label: 'Keyboard shortcuts' },
  { action: 'lock', label: 'Lock now' },
  { action: 'sign-out', label: 'Sign out' },
];

/** The word shown beside an entry, naming what picking it does. */
export function entryKind(e: PaletteEntry): string {
  switch (e.kind) {
    case 'view':
      return 'View';
    case 'action':
      return 'Action';
    case 'tenant':
      return 'Organisation';
    case 'user':
      return 'User';
    case 'folder':
      return 'Folder';
    case 'group':
      return 'Group';
  }
}

export interface PaletteLists {
  tenants: readonly Tenant[];
  users: readonly User[];
  folders: readonly Folder[];
  groups: readonly Group[];
}

/**
 * Every entry, views and actions first so they win ties, then organisations, users (by e-mail),
 * folders and groups, each searched by its label.
 */
export function paletteIndex({ tenants, users, folders, groups }: PaletteLists): SearchIndex<PaletteEntry> {
  const entries: PaletteEntry[] = [];
  for (const v of VIEWS) entries.push({ kind: 'view', tab: v.key, label: v.label });
  for (const a of ACTIONS) entries.push({ kind: 'action', action: a.action, label: a.label });
  for (const t of tenants) entries.push({ kind: 'tenant', id: t.id, label: t.name });
  for (const u of users) entries.push({ kind: 'user', id: u.id, label: u.email });
  for (const f of folders) entries.push({ kind: 'folder', id: f.id, label: f.name });
  for (const g of groups) entries.push({ kind: 'group', id: g.id, label: g.name });
  return buildIndex(entries, (e) => e.label);
}
