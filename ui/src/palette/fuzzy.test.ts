import { describe, expect, it } from 'vitest';
import { buildIndex, fuzzyScore, rank } from './fuzzy';
import { charMask } from '../shared/search-keys';

describe('fuzzyScore', () => {
  // Each row: key, query, and whether it matches at all.
  it.each([
    ['users', 'us', true],
    ['shared folders', 'fold', true],
    ['ada.lovelace@acme.test', 'ace', true],
    ['ada.lovelace@acme.test', 'alt', true],
    ['ada.lovelace@acme.test', 'zz', false],
    ['abc', 'abcd', false],
    ['abc', 'cba', false],
    ['', 'a', false],
    ['abc', '', false],
  ])('%s against %s matches: %s', (key, query, matches) => {
    expect(fuzzyScore(key, query) >= 0).toBe(matches);
  });

  it('ranks prefix over word start over substring over letters in order', () => {
    const prefix = fuzzyScore('lovelace@acme.test', 'love');
    const wordStart = fuzzyScore('ada.lovelace@acme.test', 'love');
    const substring = fuzzyScore('glovebox', 'love');
    const subsequence = fuzzyScore('l-o-v-e', 'love');
    expect(prefix).toBeGreaterThan(wordStart);
    expect(wordStart).toBeGreaterThan(substring);
    expect(substring).toBeGreaterThan(subsequence);
    expect(subsequence).toBeGreaterThan(-1);
  });

  it('finds a word start after an earlier hit inside a word', () => {
    // "ops" first appears inside "tops", then at the start of "ops team".
    expect(fuzzyScore('tops ops team', 'ops')).toBeGreaterThan(fuzzyScore('tops', 'ops'));
  });

  it('prefers shorter keys, earlier hits and tighter letters within a kind', () => {
    expect(fuzzyScore('users', 'us')).toBeGreaterThan(fuzzyScore('users and more', 'us'));
    expect(fuzzyScore('a.team', 'team')).toBeGreaterThan(fuzzyScore('aaaaa.team', 'team'));
    expect(fuzzyScore('a-b-c', 'abc')).toBeGreaterThan(fuzzyScore('a--b--c', 'abc'));
    // Letters at word starts beat the same letters mid-word.
    expect(fuzzyScore('create folder', 'cf')).toBeGreaterThan(fuzzyScore('cxfxxxxxxxxxx', 'cf'));
  });
});

describe('rank', () => {
  const labels = [
    'Users',
    'Shared folders',
    'Create folder…',
    'ada.lovelace@acme.test',
    'folder of finance',
    'Finance',
    'Infra',
    'Tenants',
  ];
  const index = buildIndex(labels, (s) => s);

  it.each([
    ['fin', ['Finance', 'folder of finance']],
    ['fnc', ['Finance', 'folder of finance']],
    ['inf', ['Infra']],
    ['FOLDER', ['folder of finance', 'Shared folders', 'Create folder…']],
    ['  users ', ['Users']],
    ['ada', ['ada.lovelace@acme.test']],
    ['shfo', ['Shared folders']],
    ['qqq', []],
  ])('"%s" gives %j', (query, expected) => {
    expect(rank(index, query, 10)).toEqual(expected);
  });

  it('answers the first items for an empty query, and never more than the limit', () => {
    expect(rank(index, '', 3)).toEqual(['Users', 'Shared folders', 'Create folder…']);
    expect(rank(index, 'e', 2)).toHaveLength(2);
    expect(rank(index, 'e', 0)).toEqual([]);
  });

  it('keeps the index order between equal scores', () => {
    const same = buildIndex(['team b', 'team a', 'team c'], (s) => s);
    expect(rank(same, 'team', 3)).toEqual(['team b', 'team a', 'team c']);
  });

  it('keeps the best of a long list with a small limit', () => {
    const many = Array.from({ length: 5000 }, (_, i) => `user${i}@acme.test`);
    many.push('zed@acme.test');
    const big = buildIndex(many, (s) => s);
    expect(rank(big, 'zed', 5)).toEqual(['zed@acme.test']);
    expect(rank(big, 'user49', 3)).toEqual(['user49@acme.test', 'user490@acme.test', 'user491@acme.test']);
  });
});

describe('rank against scoring every key', () => {
  // What rank promises, the long way: every key scored, sorted by score, then index order.
  function byFullSort(labels: string[], query: string, limit: number): string[] {
    const q = query.trim().toLowerCase();
    if (q === '') return labels.slice(0, limit);
    return labels
      .map((label, i) => ({ label, i, s: fuzzyScore(label.toLowerCase(), q) }))
      .filter((r) => r.s >= 0)
      .sort((a, b) => b.s - a.s || a.i - b.i)
      .slice(0, limit)
      .map((r) => r.label);
  }

  const labels = [
    ...Array.from({ length: 300 }, (_, i) => `user${i + 1}@t${i % 17}.large.test`),
    ...Array.from({ length: 40 }, (_, i) => `Division ${i + 1}`),
    ...Array.from({ length: 10 }, (_, i) => `Region ${i + 1}`),
    'Users',
    'Shared folders',
    'Create folder…',
    'Export activity…',
    'Ünïcode Team',
    'ops-team / tops',
    'q&a desk',
    '#general',
    '',
  ];
  const index = buildIndex(labels, (s) => s);

  it.each([
    'e',
    'q',
    'user42',
    'USER1',
    'division 7',
    'usr9t',
    'usr9tq',
    'userq',
    'large.test',
    'ops',
    'ünï',
    '&',
    '#gen',
    'r 1',
    '9',
    '00',
    'zzzz',
    ' folder ',
  ])('"%s" ranks as the full sort does', (query) => {
    for (const limit of [1, 5, 50, 1000]) expect(rank(index, query, limit)).toEqual(byFullSort(labels, query, limit));
  });

  it('holds every character of a key in its mask', () => {
    for (const label of labels) {
      const key = label.toLowerCase();
      for (const ch of key) expect(charMask(key) & charMask(ch)).toBe(charMask(ch));
    }
  });
});
