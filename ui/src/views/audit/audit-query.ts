// Event names and query building for the Activity view.
import type { AuditEvent } from '../../types';

export const AUDIT_PAGE_SIZE = 100;

export const EVENT_LABELS: Record<string, string> = {
  'user.login': 'Sign-in',
  'user.register': 'Account created',
  'user.role': 'Role changed',
  'user.suspend': 'Suspended',
  'user.activate': 'Reactivated',
  'folder.create': 'Folder created',
  'folder.delete': 'Folder deleted',
  'folder.member.add': 'Member added',
  'folder.member.remove': 'Member removed',
  'folder.member.role': 'Member role changed',
  'folder.push': 'Folder items written',
  'vault.push': 'Vault synced',
  'secret.reveal': 'Password revealed',
  'secret.copy': 'Password copied',
};

/** The keys offered by the event filter, in display order. */
export const FILTER_KEYS = [
  'user.login',
  'user.register',
  'user.role',
  'user.suspend',
  'folder.create',
  'folder.delete',
  'folder.member.add',
  'folder.member.remove',
  'vault.push',
  'secret.reveal',
  'secret.copy',
];

export function eventLabel(action: string): string {
  return Object.prototype.hasOwnProperty.call(EVENT_LABELS, action) ? EVENT_LABELS[action] : action;
}

/** "?action=…&before=…&limit=100" in form encoding, so a time's colons are percent-encoded. */
export function auditQuery(filter: string, before?: string): string {
  const params = new URLSearchParams();
  if (filter) params.set('action', filter);
  if (before) params.set('before', before);
  params.set('limit', String(AUDIT_PAGE_SIZE));
  return `?${params.toString()}`;
}

/** Local search over loaded events: actor, key, target and detail, never labels. */
export function matchesEvent(e: AuditEvent, search: string): boolean {
  const q = search.trim().toLowerCase();
  if (!q) return true;
  const text = [e.actorEmail, e.action, e.targetName, e.detail]
    .map((s) => s ?? '')
    .join(' ')
    .toLowerCase();
  return text.includes(q);
}
