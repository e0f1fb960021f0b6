import { describe, expect, it } from 'vitest';
import { ariaSort, compareKeys, nextSort, sortKey, sortRows, timeValue, type SortState, type SortValue } from './sort';

describe('nextSort', () => {
  it.each<[string, SortState, string, SortState]>([
    ['unsorted → ascending', null, 'a', { column: 'a', direction: 'ascending' }],
    ['ascending → descending', { column: 'a', direction: 'ascending' }, 'a', { column: 'a', direction: 'descending' }],
    ['descending → server order', { column: 'a', direction: 'descending' }, 'a', null],
    [
      'another column starts ascending',
      { column: 'b', direction: 'descending' },
      'a',
      { column: 'a', direction: 'ascending' },
    ],
  ])('%s', (_, current, column, next) => {
    expect(nextSort(current, column)).toEqual(next);
  });

  it('marks only the sorted header', () => {
    const state: SortState = { column: 'a', direction: 'descending' };
    expect([ariaSort(state, 'a'), ariaSort(state, 'b'), ariaSort(null, 'a')]).toEqual(['descending', 'none', 'none']);
  });
});

describe('sort keys', () => {
  it.each<[string, SortValue, SortValue]>([
    ['case does not count', 'alice@x.test', 'Bob@x.test'],
    ['accents do not count', 'émile', 'eric'],
    ['numbers inside text go by value', 'user9@x.test', 'user10@x.test'],
    ['leading zeros do not make a number bigger', 'team007', 'team10'],
    ['a long number after a short one', 'n99999999999999999999', 'n100000000000000000000'],
    ['address parts by value', '10.0.0.9', '10.0.0.10'],
    ['a longer number after a shorter one that starts it', 'a1', 'a12'],
    ['a longer number inside the text', 'a1x', 'a12x'],
    ['digits before letters where no number was under way', 'a1', 'ab'],
    ['the text after equal numbers decides', 'a01b', 'a1c'],
    ['a prefix first', 'user', 'user0'],
    ['numbers by value, not as text', 9, 10],
    ['negative numbers first', -1, 0],
    ['false before true', false, true],
    ['numbers before text', 5, 'a'],
    ['anything before empty text', 'zzz', ''],
    ['anything before a missing value', 0, undefined],
    ['anything before an unreadable number', 3, Number.NaN],
  ])('%s', (_, lower, higher) => {
    expect(compareKeys(sortKey(lower), sortKey(higher))).toBe(-1);
    expect(compareKeys(sortKey(higher), sortKey(lower))).toBe(1);
  });

  it.each<[SortValue, SortValue]>([
    ['Alice', 'alice'],
    ['Zoë', 'zoe'],
    ['team007', 'Team7'],
    ['', null],
    [undefined, Number.NaN],
  ])('%s and %s are equal', (a, b) => {
    expect(compareKeys(sortKey(a), sortKey(b))).toBe(0);
  });

  it('reads server times as numbers and leaves missing ones empty', () => {
    expect(timeValue('2026-03-01T09:30:00.5Z')).toBeGreaterThan(timeValue('2026-03-01T09:30:00.123Z')!);
    expect(timeValue('')).toBeNull();
    expect(timeValue(undefined)).toBeNull();
    expect(sortKey(timeValue('not a time'))).toBeNull();
  });
});

describe('sortRows', () => {
  // The server's order is the letters' order; ties and empties must keep it.
  const rows = [
    { id: 'a', n: 2 },
    { id: 'b', n: null },
    { id: 'c', n: 1 },
    { id: 'd', n: 2 },
    { id: 'e', n: 1 },
    { id: 'f', n: null },
    { id: 'g', n: 3 },
  ];
  const ids = (list: readonly { id: string }[]) => list.map((r) => r.id).join('');

  it.each<['ascending' | 'descending', string]>([
    ['ascending', 'ceadgbf'],
    ['descending', 'gadcebf'],
  ])('%s keeps ties and empty values in the server order', (direction, expected) => {
    expect(ids(sortRows(rows, (r) => r.n, direction))).toBe(expected);
  });

  it('returns a new array and leaves the input alone', () => {
    const sorted = sortRows(rows, (r) => r.id, 'descending');
    expect(ids(sorted)).toBe('gfedcba');
    expect(ids(rows)).toBe('abcdefg');
    expect(sorted).not.toBe(rows);
  });

  it('asks each row for its value once, however many comparisons follow', () => {
    const many = Array.from({ length: 500 }, (_, i) => ({ id: String(i), email: `user${(i * 7919) % 500}@x.test` }));
    let calls = 0;
    const sorted = sortRows(
      many,
      (r) => {
        calls += 1;
        return r.email;
      },
      'ascending',
    );
    expect(calls).toBe(500);
    expect(sorted.slice(0, 3).map((r) => r.email)).toEqual(['user0@x.test', 'user1@x.test', 'user2@x.test']);
    expect(sorted[499].email).toBe('user499@x.test');
  });
});

describe('sortRows against one comparison sort', () => {
  // What sortRows promises, the long way: every pair compared, ties and empty keys by position.
  function byComparison(values: readonly SortValue[], direction: 'ascending' | 'descending'): number[] {
    const keys = values.map(sortKey);
    const sign = direction === 'ascending' ? 1 : -1;
    return values
      .map((_, i) => i)
      .sort((i, j) => {
        const a = keys[i];
        const b = keys[j];
        if (a === null || b === null) return compareKeys(a, b) || i - j;
        return sign * compareKeys(a, b) || i - j;
      });
  }

  // A small random generator, so that each run checks the same tables.
  function tables(seed: number): SortValue[][] {
    let s = seed;
    const next = (n: number) => {
      s = (s * 1103515245 + 12345) % 2147483648;
      return s % n;
    };
    const pools: SortValue[][] = [
      ['a07', 'a7', 'a007b', 'a7b', 'B', 'b', 'é', 'e', '', null, 'x10', 'x9', 'X9'],
      [0, 1, 2, -1, 2.5, null, Number.NaN, 1, 0],
      [true, false, null],
      ['admin', 'user', 'owner', null],
    ];
    const out: SortValue[][] = [];
    for (const pool of pools) {
      for (const length of [0, 1, 2, 7, 40, 300]) out.push(Array.from({ length }, () => pool[next(pool.length)]));
    }
    // Many distinct values: the comparison path rather than the grouping one.
    out.push(Array.from({ length: 400 }, (_, i) => (i % 9 === 0 ? null : `user${next(150)}@t${i % 4}.test`)));
    out.push(Array.from({ length: 400 }, () => next(1000) - 500));
    return out;
  }

  it.each([1, 2, 3])('orders every table as the comparison sort does (seed %i)', (seed) => {
    for (const values of tables(seed)) {
      const rows = values.map((value, i) => ({ i, value }));
      for (const direction of ['ascending', 'descending'] as const) {
        const sorted = sortRows(rows, (r) => r.value, direction).map((r) => r.i);
        expect(sorted).toEqual(byComparison(values, direction));
      }
    }
  });
});
