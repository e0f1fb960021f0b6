// Ranking for the command palette. The keys are lower-cased once per list change; a query then
// costs one pass over them, with only the best few results kept.
import { charMask, keysOf, searchQuery } from '../shared/search-keys';

/** How a key matched; a better kind always outranks a worse one. */
export const MatchKind = { Prefix: 4, WordStart: 3, Substring: 2, Subsequence: 1 } as const;

const KIND_WEIGHT = 1_000_000;

function isWordChar(c: number): boolean {
  // a-z and 0-9: keys are lower-cased, and anything else (space, dot, @, dash…) splits words.
  return (c >= 97 && c <= 122) || (c >= 48 && c <= 57) || c > 127;
}

function atWordStart(key: string, i: number): boolean {
  return i === 0 || !isWordChar(key.charCodeAt(i - 1));
}

/**
 * Scores a lower-cased key against a lower-cased, non-empty query: higher is better, -1 is no
 * match. Prefix beats a match at a word start, which beats a substring, which beats the query's
 * letters in order with gaps. Within a kind, an earlier and tighter match and a shorter key win.
 */
export function fuzzyScore(key: string, query: string): number {
  const n = query.length;
  if (n === 0 || n > key.length) return -1;
  const lengthPenalty = Math.min(key.length, 999);
  const at = key.indexOf(query);
  if (at === 0) return MatchKind.Prefix * KIND_WEIGHT - lengthPenalty;
  if (at > 0) {
    // The first hit may sit inside a word while a later one starts a word.
    let wordAt = -1;
    for (let i = at; i >= 0; i = key.indexOf(query, i + 1)) {
      if (atWordStart(key, i)) {
        wordAt = i;
        break;
      }
    }
    if (wordAt > 0) return MatchKind.WordStart * KIND_WEIGHT - Math.min(wordAt, 999) * 1000 - lengthPenalty;
    return MatchKind.Substring * KIND_WEIGHT - Math.min(at, 999) * 1000 - lengthPenalty;
  }
  // Letters in order: fewer skipped characters and more letters at word starts score higher.
  let qi = 0;
  let gaps = 0;
  let starts = 0;
  let last = -1;
  for (let i = 0; i < key.length && qi < n; i += 1) {
    if (key.charCodeAt(i) !== query.charCodeAt(qi)) continue;
    if (last >= 0) gaps += i - last - 1;
    if (atWordStart(key, i)) starts += 1;
    last = i;
    qi += 1;
  }
  if (qi < n) return -1;
  return MatchKind.Subsequence * KIND_WEIGHT + starts * 10_000 - Math.min(gaps, 99) * 1000 - lengthPenalty;
}

export interface SearchIndex<T> {
  items: readonly T[];
  /** keys[i] is the lower-cased search text of items[i]. */
  keys: readonly string[];
  /** masks[i] is `charMask(keys[i])`. */
  masks: Int32Array;
}

// The palette's entries are new objects on every change of the lists: their keys are worked
// out afresh rather than remembered by item.
export function buildIndex<T>(items: readonly T[], text: (item: T) => string): SearchIndex<T> {
  return { items, ...keysOf(items, (item) => text(item).toLowerCase()) };
}

/**
 * The best `limit` items for the query, best first; equal scores keep the index's order. An empty
 * query answers the first `limit` items as they are.
 */
export function rank<T>(index: SearchIndex<T>, query: string, limit: number): T[] {
  const q = searchQuery(query);
  const cap = Math.max(0, Math.floor(limit));
  if (q === '') return index.items.slice(0, cap);
  if (cap === 0) return [];
  const need = charMask(q);
  // A small sorted buffer of the best so far: positions and scores, best first.
  const bestAt: number[] = [];
  const bestScore: number[] = [];
  const { keys, masks } = index;
  for (let i = 0; i < keys.length; i += 1) {
    if ((masks[i] & need) !== need) continue;
    const s = fuzzyScore(keys[i], q);
    if (s < 0) continue;
    if (bestAt.length === cap && s <= bestScore[cap - 1]) continue;
    let j = bestAt.length;
    while (j > 0 && bestScore[j - 1] < s) j -= 1;
    bestAt.splice(j, 0, i);
    bestScore.splice(j, 0, s);
    if (bestAt.length > cap) {
      bestAt.pop();
      bestScore.pop();
    }
  }
  return bestAt.map((i) => index.items[i]);
}
