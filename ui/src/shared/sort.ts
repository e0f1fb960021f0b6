// Sorting a table by one column: the header's cycle, the comparison, and the choice each table
// keeps while the page is open.
import { useRef, useState } from 'preact/hooks';

export type SortDirection = 'ascending' | 'descending';

/** The column a table is sorted by; null keeps the order the server sent. */
export type SortState = { column: string; direction: SortDirection } | null;

/** What a column sorts by: text, a number or a flag. Empty values go last either way. */
export type SortValue = string | number | boolean | null | undefined;

/** A server time as a number to sort by; a missing or unreadable one is empty. */
export function timeValue(iso: string | null | undefined): number | null {
  return iso ? Date.parse(iso) : null;
}

/** A header press: ascending, then descending, then the server's order again. */
export function nextSort(current: SortState, column: string): SortState {
  if (!current || current.column !== column) return { column, direction: 'ascending' };
  return current.direction === 'ascending' ? { column, direction: 'descending' } : null;
}

/** `aria-sort` of a sortable header. */
export function ariaSort(current: SortState, column: string): 'ascending' | 'descending' | 'none' {
  return current && current.column === column ? current.direction : 'none';
}

// Outside printable ASCII a value may carry accents, which are worth the cost of removing.
const nonAscii = /[^ -~]/;
const marks = /[\u0300-\u036f]/g;

/**
 * A value turned into a key worked out once per row: text without case (and without accents
 * when it has any), so a sort of thousands of rows compares plain strings and numbers instead of
 * asking a collator each time.
 */
export function sortKey(value: SortValue): string | number | null {
  if (value == null || value === '') return null;
  if (typeof value === 'number') return Number.isNaN(value) ? null : value;
  if (typeof value === 'boolean') return value ? 1 : 0;
  const plain = nonAscii.test(value) ? value.normalize('NFD').replace(marks, '') : value;
  return plain.toLowerCase();
}

const isDigit = (c: number) => c >= 48 && c <= 57;

/** Orders text with the numbers in it by value: "user9" before "user10", "10.0.0.9" before "10.0.0.10". */
export function compareText(a: string, b: string): number {
  if (a === b) return 0;
  const n = Math.min(a.length, b.length);
  let i = 0;
  while (i < n && a.charCodeAt(i) === b.charCodeAt(i)) i += 1;
  const ca = a.charCodeAt(i);
  const cb = b.charCodeAt(i);
  // Where the texts part, the digit run both are in (if any) starts at `start`.
  let start = i;
  while (start > 0 && isDigit(a.charCodeAt(start - 1))) start -= 1;
  const numeric = isDigit(ca) && isDigit(cb) ? true : start < i && (isDigit(ca) || isDigit(cb));
  if (!numeric) {
    if (i === n) return a.length < b.length ? -1 : 1;
    return ca < cb ? -1 : 1;
  }
  let endA = start;
  while (isDigit(a.charCodeAt(endA))) endA += 1;
  let endB = start;
  while (isDigit(b.charCodeAt(endB))) endB += 1;
  // Leading zeros carry no value.
  let fromA = start;
  while (fromA < endA - 1 && a.charCodeAt(fromA) === 48) fromA += 1;
  let fromB = start;
  while (fromB < endB - 1 && b.charCodeAt(fromB) === 48) fromB += 1;
  if (endA - fromA !== endB - fromB) return endA - fromA < endB - fromB ? -1 : 1;
  for (let k = 0; k < endA - fromA; k += 1) {
    const da = a.charCodeAt(fromA + k);
    const db = b.charCodeAt(fromB + k);
    if (da !== db) return da < db ? -1 : 1;
  }
  return compareText(a.slice(endA), b.slice(endB));
}

/** Orders two keys ascending; numbers come before text, empty keys after both. */
export function compareKeys(a: string | number | null, b: string | number | null): number {
  if (a === b) return 0;
  if (a === null) return 1;
  if (b === null) return -1;
  if (typeof a === 'number') return typeof b === 'number' ? (a < b ? -1 : a > b ? 1 : 0) : -1;
  return typeof b === 'number' ? 1 : compareText(a, b);
}

type Key = string | number | null;

// Beyond this many distinct keys a column is sorted by comparisons; below, by grouping.
const FEW_KEYS = 64;

/**
 * The positions of `keys` in ascending order: equal keys keep their order, empty keys go last.
 * A column of few distinct values (a role, a flag, a count) is grouped in one pass instead.
 */
export function ascendingOrder(keys: readonly Key[]): number[] {
  const groups = new Map<Key, number[]>();
  for (let i = 0; i < keys.length && groups.size <= FEW_KEYS; i += 1) {
    const g = groups.get(keys[i]);
    if (g) g.push(i);
    else groups.set(keys[i], [i]);
  }
  if (groups.size <= FEW_KEYS) {
    const distinct = [...groups.keys()].sort(compareKeys);
    // Different texts may still compare equal ("a07", "a7"): their rows would have to interleave.
    let apart = true;
    for (let i = 1; i < distinct.length && apart; i += 1) apart = compareKeys(distinct[i - 1], distinct[i]) !== 0;
    if (apart) {
      const order: number[] = [];
      for (const k of distinct) for (const i of groups.get(k)!) order.push(i);
      return order;
    }
  }
  const order = keys.map((_, i) => i);
  order.sort((i, j) => compareKeys(keys[i], keys[j]) || i - j);
  return order;
}

/**
 * The descending order from the ascending one, without comparing again: the runs of equal keys
 * in reverse, each run in its own order, and the empty keys still last.
 */
export function descendingOrder(ascending: readonly number[], keys: readonly Key[]): number[] {
  let filled = ascending.length;
  while (filled > 0 && keys[ascending[filled - 1]] === null) filled -= 1;
  const order: number[] = [];
  let end = filled;
  while (end > 0) {
    const last = keys[ascending[end - 1]];
    let start = end - 1;
    while (start > 0 && compareKeys(keys[ascending[start - 1]], last) === 0) start -= 1;
    for (let k = start; k < end; k += 1) order.push(ascending[k]);
    end = start;
  }
  for (let k = filled; k < ascending.length; k += 1) order.push(ascending[k]);
  return order;
}

/**
 * The rows ordered by `value`, a new array. Stable: rows with equal keys keep the server's order
 * in both directions, and empty values stay at the end.
 */
export function sortRows<T>(rows: readonly T[], value: (row: T) => SortValue, direction: SortDirection): T[] {
  const keys = rows.map((r) => sortKey(value(r)));
  const ascending = ascendingOrder(keys);
  const order = direction === 'ascending' ? ascending : descendingOrder(ascending, keys);
  return order.map((i) => rows[i]);
}

// Each table's choice for the rest of the session, by the table's name.
const remembered = new Map<string, SortState>();

/** Forgets every table's choice (tests). */
export function forgetSorts(): void {
  remembered.clear();
}

export interface Sortable<T> {
  /** Column id of the state, and the function that gives a row's value in that column. */
  id: string;
  value: (row: T) => SortValue;
}

export interface TableSort<T> {
  state: SortState;
  toggle: (column: string) => void;
  /** The rows in the chosen order (the same array when the server's order is kept). */
  rows: readonly T[];
}

/**
 * The sort of the table called `name` over `rows`. The result is kept until the rows, the
 * column or the direction change, so a re-render for anything else does not sort again.
 * Without a name the rows pass through unsorted and the headers stay plain.
 */
export function useTableSort<T>(name: string | undefined, sortables: Sortable<T>[], rows: readonly T[]): TableSort<T> {
  const [state, setState] = useState<SortState>(() => (name ? (remembered.get(name) ?? null) : null));
  // Per column of these rows: the keys and the ascending order, which the other direction reuses.
  const memo = useRef<{
    rows: readonly T[];
    columns: Map<string, { keys: Key[]; ascending: number[] }>;
    state: SortState;
    sorted: readonly T[];
  } | null>(null);

  const toggle = (column: string) => {
    if (!name) return;
    const next = nextSort(state, column);
    remembered.set(name, next);
    setState(next);
  };

  const column = state ? sortables.find((s) => s.id === state.column) : undefined;
  if (!state || !column) return { state: column ? state : null, toggle, rows };
  const m = memo.current;
  if (m && m.rows === rows && m.state === state) return { state, toggle, rows: m.sorted };
  const columns = m && m.rows === rows ? m.columns : new Map<string, { keys: Key[]; ascending: number[] }>();
  let orders = columns.get(state.column);
  if (!orders) {
    const keys = rows.map((r) => sortKey(column.value(r)));
    orders = { keys, ascending: ascendingOrder(keys) };
    columns.set(state.column, orders);
  }
  const order = state.direction === 'ascending' ? orders.ascending : descendingOrder(orders.ascending, orders.keys);
  const sorted = order.map((i) => rows[i]);
  memo.current = { rows, columns, state, sorted };
  return { state, toggle, rows: sorted };
}
