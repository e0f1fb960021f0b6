// Client-side filtering and paging of a list, and the pager row under it.
import type { ComponentChildren } from 'preact';
import { useMemo, useState } from 'preact/hooks';
import { keyMatcher, searchKeyOf, searchKeys, searchQuery, type ListKeys } from './search-keys';

export interface Page<T> {
  rows: T[];
  /** Items matching the query. */
  matches: number;
  /** Size of the whole list. */
  total: number;
  pages: number;
  /** The page shown: the kept page number capped at the last page. */
  page: number;
  /** Index of the first row shown. */
  first: number;
}

/** The items whose text contains the query, ignoring case; all of them for a blank query. */
export function filterItems<T>(items: readonly T[], text: (item: T) => string, query: string): readonly T[] {
  const q = searchQuery(query);
  if (!q) return items;
  const keyOf = searchKeyOf(text);
  return items.filter((item) => keyOf(item).includes(q));
}

/** One page of the items matching the query; `keys` (the items' search keys, when at hand) spare working them out. */
export function pageOf<T>(
  items: readonly T[],
  text: (item: T) => string,
  query: string,
  page: number,
  pageSize = 10,
  keys?: ListKeys,
): Page<T> {
  const size = Math.max(1, Math.floor(pageSize));
  const q = searchQuery(query);
  if (keys && q) return pageOfKeys(items, keys, q, page, size);
  const matched = filterItems(items, text, query);
  const pages = Math.max(1, Math.ceil(matched.length / size));
  const shown = Math.max(0, Math.min(Math.floor(page), pages - 1));
  const first = shown * size;
  return {
    rows: matched.slice(first, first + size),
    matches: matched.length,
    total: items.length,
    pages,
    page: shown,
    first,
  };
}

// The same page from the keys without gathering every match: a count, then the page's rows.
function pageOfKeys<T>(items: readonly T[], keys: ListKeys, q: string, page: number, size: number): Page<T> {
  const matches = keyMatcher(keys, q);
  let count = 0;
  for (let i = 0; i < items.length; i += 1) if (matches(i)) count += 1;
  const pages = Math.max(1, Math.ceil(count / size));
  const shown = Math.max(0, Math.min(Math.floor(page), pages - 1));
  const first = shown * size;
  const rows: T[] = [];
  for (let i = 0, seen = 0; i < items.length && rows.length < size; i += 1) {
    if (!matches(i)) continue;
    if (seen >= first) rows.push(items[i]);
    seen += 1;
  }
  return { rows, matches: count, total: items.length, pages, page: shown, first };
}

/** The page sizes an administrator can choose from where a list offers the choice. */
export const PAGE_SIZES = [10, 25, 50, 100] as const;

// Each list's chosen page size for the rest of the session, by the list's name.
const rememberedSizes = new Map<string, number>();

/** Forgets every list's page size (tests). */
export function forgetPageSizes(): void {
  rememberedSizes.clear();
}

export interface Paging<T> extends Page<T> {
  /** Rows a page holds. */
  pageSize: number;
  /** Present where the list lets the page size be chosen. */
  setPageSize?: (size: number) => void;
  query: string;
  setQuery: (query: string) => void;
  setPage: (page: number) => void;
  /**
   * Turns to the page that holds the first item matching `match`, keeping the query when the
   * item passes it and clearing it otherwise. False when no item matches.
   */
  reveal: (match: (item: T) => boolean) => boolean;
}

export interface PagedFilterProps<T> {
  items: readonly T[];
  /** An item's search text. Its lower-cased keys are remembered by this function: keep it the same while the texts are. */
  text: (item: T) => string;
  pageSize?: number;
  /** Offers the choice of page sizes, remembered for the session under this name; `pageSize` is the first one. */
  sizeName?: string;
  children: (paging: Paging<T>) => ComponentChildren;
}

export function PagedFilter<T>({ items, text, pageSize: initialSize = 10, sizeName, children }: PagedFilterProps<T>) {
  const [query, setQueryState] = useState('');
  const [page, setPage] = useState(0);
  const [pageSize, setSize] = useState(() => (sizeName ? (rememberedSizes.get(sizeName) ?? initialSize) : initialSize));
  const setQuery = (q: string) => {
    setQueryState(q);
    setPage(0);
  };
  const searching = searchQuery(query) !== '';
  // Worked out once per list while a query is typed, not per keystroke.
  const keys = useMemo(() => (searching ? searchKeys(items, text) : undefined), [items, text, searching]);
  const result = pageOf(items, text, query, page, pageSize, keys);
  const reveal = (match: (item: T) => boolean): boolean => {
    const at = items.findIndex(match);
    if (at < 0) return false;
    const q = searchQuery(query);
    const size = Math.max(1, Math.floor(pageSize));
    const keyOf = searchKeyOf(text);
    if (q && keyOf(items[at]).includes(q)) {
      let before = 0;
      for (let i = 0; i < at; i += 1) if (keyOf(items[i]).includes(q)) before += 1;
      setPage(Math.floor(before / size));
    } else {
      setQueryState('');
      setPage(Math.floor(at / size));
    }
    return true;
  };
  // The first row shown stays on the page it lands on.
  const setPageSize = (size: number) => {
    if (!sizeName) return;
    rememberedSizes.set(sizeName, size);
    setSize(size);
    setPage(Math.floor(result.first / size));
  };
  return (
    <>
      {children({
        ...result,
        pageSize,
        setPageSize: sizeName ? setPageSize : undefined,
        query,
        setQuery,
        setPage,
        reveal,
      })}
    </>
  );
}

/** Numbers of the pager's left side: first and last row shown, counted from 1. */
export function pagerRange(p: Page<unknown>): { first: number; last: number } {
  return { first: p.matches === 0 ? 0 : p.first + 1, last: p.first + p.rows.length };
}

export function Pager<T>({ paging: p, noun }: { paging: Paging<T>; noun: string }) {
  // The size choice stays while a smaller size would need more pages, so it can be taken back.
  const choosing = p.setPageSize !== undefined && p.total > PAGE_SIZES[0];
  if (p.pages <= 1 && p.matches === p.total && !choosing) return null;
  const { first, last } = pagerRange(p);
  return (
    <div class="pager">
      <span class="pager-count">
        {p.matches === p.total ? (
          `${first}–${last} of ${p.matches} ${noun}`
        ) : (
          <>
            {`${first}–${last} of ${p.matches} matching ${noun} `}
            <span class="pager-total">{`(${p.total} total)`}</span>
          </>
        )}
      </span>
      <span class="pager-nav">
        {choosing && (
          <label class="pager-size">
            <span>Rows per page</span>
            <select
              class="input compact"
              value={String(p.pageSize)}
              onChange={(e) => p.setPageSize?.(Number(e.currentTarget.value))}
            >
              {PAGE_SIZES.map((size) => (
                <option key={size} value={String(size)}>
                  {size}
                </option>
              ))}
            </select>
          </label>
        )}
        <button type="button" class="btn ghost small" disabled={p.page === 0} onClick={() => p.setPage(p.page - 1)}>
          ← Prev
        </button>
        <span class="pager-page">{`${p.page + 1} / ${p.pages}`}</span>
        <button
          type="button"
          class="btn ghost small"
          disabled={p.page >= p.pages - 1}
          onClick={() => p.setPage(p.page + 1)}
        >
          Next →
        </button>
      </span>
    </div>
  );
}
