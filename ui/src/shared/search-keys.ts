// The lower-cased search text of list items, worked out once per item and text function: a
// keystroke in a search box over a hundred thousand rows is then one pass of `includes`.

type Text<T> = (item: T) => string;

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

/** Every item's key, in the items' order. */
export function searchKeys<T>(items: readonly T[], text: Text<T>): string[] {
  const keyOf = searchKeyOf(text);
  const keys = new Array<string>(items.length);
  for (let i = 0; i < items.length; i += 1) keys[i] = keyOf(items[i]);
  return keys;
}

/** The search box's text as the keys are compared with it. */
export function searchQuery(query: string): string {
  return query.trim().toLowerCase();
}

/** The items whose key holds the lower-cased query `q`; all of them (the same array) for an empty one. */
export function filterByKeys<T>(items: readonly T[], keys: readonly string[], q: string): readonly T[] {
  if (q === '') return items;
  const out: T[] = [];
  for (let i = 0; i < keys.length; i += 1) if (keys[i].includes(q)) out.push(items[i]);
  return out;
}
