import { describe, expect, it } from 'vitest';
import type { AuditEvent } from '../../types';
import { FILTER_KEYS, auditQuery, eventLabel, matchesEvent } from './audit-query';

describe('audit query', () => {
  it.each([
    ['', undefined, '?limit=100'],
    ['user.login', undefined, '?action=user.login&limit=100'],
    ['', '2026-12-14T06:01:02.123Z', '?before=2026-12-14T06%3A01%3A02.123Z&limit=100'],
    [
      'folder.member.add',
      '2026-01-02T03:04:05Z',
      '?action=folder.member.add&before=2026-01-02T03%3A04%3A05Z&limit=100',
    ],
    // Form encoding: a space becomes "+", a plus sign and an ampersand are escaped.
    ['a b&c', '2026-01-02T03:04:05+01:00', '?action=a+b%26c&before=2026-01-02T03%3A04%3A05%2B01%3A00&limit=100'],
  ])('filter %j before %j gives %s', (filter, before, query) => {
    expect(auditQuery(filter, before)).toBe(query);
  });

  it('offers eleven keys and labels unknown keys by themselves', () => {
    expect(FILTER_KEYS).toHaveLength(11);
    expect(FILTER_KEYS.includes('user.activate')).toBe(false);
    expect(eventLabel('user.login')).toBe('Sign-in');
    expect(eventLabel('tenant.create')).toBe('tenant.create');
    expect(eventLabel('constructor')).toBe('constructor');
  });
});

describe('local event search', () => {
  const event: AuditEvent = {
    id: '1',
    createdAt: '2026-01-01T00:00:00Z',
    actorEmail: 'Ana@Acme.test',
    action: 'user.login',
    targetName: 'Payroll',
    detail: 'from Lisbon',
    ip: '10.0.0.7',
  };

  it.each([
    ['', true],
    ['   ', true],
    ['ana@acme', true],
    [' PAYROLL ', true],
    ['user.login', true],
    ['lisbon', true],
    ['Sign-in', false], // labels are not searched
    ['10.0.0.7', false], // nor the address
  ])('%j matches: %s', (q, expected) => {
    expect(matchesEvent(event, q)).toBe(expected);
  });

  it('treats an empty actor as no text', () => {
    expect(matchesEvent({ ...event, actorEmail: '' }, 'system')).toBe(false);
  });
});
