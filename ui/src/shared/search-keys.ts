// The lower-cased search text of list items, worked out once per item and text function, with a
// mask of its characters: a keystroke in a search box over a hundred thousand rows is then one
// pass of integer tests, reading only the keys that hold every character typed.

type Text<T> = (item: T) => string;

/**
 * The characters a text holds, as bits: a to z one each, the digits five, everything else one.
 * A key can match a query only if it holds every character of it, so a query with a letter a key
 * lacks skips the key without reading it.
 */
export function charMask(text: string): number {
  let mask = 0;
  for (let i = 0; i < text.length; i += 1) {
    const c = text.charCodeAt(i);
    if (c >= 97 && c <= 122) mask |= 1 << (c - 97);
    else if (c >= 48 && c <= 57) mask |= 1 << (26 + ((c - 48) % 5));
    else mask |= 1 << 31;
  }
  return mask;
}

// One cache per text function (they are module constants or memoised by the views), each by item.
const caches = new WeakMap<Text<never>, WeakMap<object, string>>();

/** The item's search text in lower case, remembered for objects while they and `text` live. */
export function searchKeyOf<T>(text: Text<T>): Text<T> {
  let known = caches.get(text as Text<never>);
  if (!known) {
    known = new WeakMap();
    caches.set(text as Text<never>, known);
  }
  const cache = known;
  return (item) => {
    if (typeof item !== 'object' || item === null) return text(item).toLowerCase();
    let key = cache.get(item);
    if (key === undefined) {
      key = text(item).toLowerCase();
      cache.set(item, key);
    }
    return key;
  };
}

/** Every item's key, in the items' order, with its `charMask`. */
export interface ListKeys {
  keys: readonly string[];
  masks: Int32Array;
}

/** Every item's key as `keyOf` gives it (already lower-cased), with its mask. */
export function keysOf<T>(items: readonly T[], keyOf: Text<T>): ListKeys {
  const keys = new Array<string>(items.length);
  const masks = new Int32Array(items.length);
  for (let i = 0; i < items.length; i += 1) {
    keys[i] = keyOf(items[i]);
    masks[i] = charMask(keys[i]);
  }
  return { keys, masks };
}

export function searchKeys<T>(items: readonly T[], text: Text<T>): ListKeys {
  return keysOf(items, searchKeyOf(text));
}

/** A test of a key by its position: the mask first, which turns most keys away without reading them. */
export function keyMatcher({ keys, masks }: ListKeys, q: string): (i: number) => boolean {
  const need = charMask(q);
  return (i) => (masks[i] & need) === need && keys[i].includes(q);
}

/** The search box's text as the keys are compared with it. */
export function searchQuery(query: string): string {
  return query.trim().toLowerCase();
}

/** The items whose key holds the lower-cased query `q`; all of them (the same array) for an empty one. */
export function filterByKeys<T>(items: readonly T[], keys: ListKeys, q: string): readonly T[] {
  if (q === '') return items;
  const matches = keyMatcher(keys, q);
  const out: T[] = [];
  for (let i = 0; i < items.length; i += 1) if (matches(i)) out.push(items[i]);
  return out;
}
