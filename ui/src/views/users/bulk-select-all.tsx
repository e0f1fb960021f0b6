// The check-box column's header: picks or drops every pickable row the filter matches, on all pages.
import { useEffect, useMemo, useRef } from 'preact/hooks';
import type { User } from '../../types';
import { filterByKeys, keyMatcher, searchKeys, searchQuery } from '../../shared/search-keys';
import { headerState, isSelectable, selectableIds, toggleAll, type Signedin } from './bulk';

interface SelectAllProps {
  users: User[];
  text: (u: User) => string;
  query: string;
  me: Signedin;
  selected: ReadonlySet<string>;
  disabled: boolean;
  onChange: (next: Set<string>) => void;
}

export function SelectAll({ users, text, query, me, selected, disabled, onChange }: SelectAllProps) {
  const q = searchQuery(query);
  // The users' keys once per list; a keystroke is then a pass of `includes`.
  const searching = q !== '';
  const keys = useMemo(() => (searching ? searchKeys(users, text) : null), [users, text, searching]);
  const matched = () => (keys ? filterByKeys(users, keys, q) : users);
  // With nothing picked the box only needs to know whether any row may be: the full list of
  // candidates waits for a click.
  const none = selected.size === 0;
  const candidates = useMemo(
    () => (none ? null : selectableIds(matched(), me)),
    // eslint-disable-next-line react-hooks/exhaustive-deps -- `me` is rebuilt each render
    [users, keys, q, me.role, me.userId, none],
  );
  const any = useMemo(
    () => {
      if (candidates) return candidates.length > 0;
      const pickable = isSelectable(me);
      const matches = keys ? keyMatcher(keys, q) : () => true;
      for (let i = 0; i < users.length; i += 1) if (matches(i) && pickable(users[i])) return true;
      return false;
    },
    // eslint-disable-next-line react-hooks/exhaustive-deps -- `me` is rebuilt each render
    [candidates, users, keys, q, me.role, me.userId],
  );
  const state = candidates ? headerState(selected, candidates) : 'none';
  const box = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (box.current) box.current.indeterminate = state === 'some';
  }, [state]);
  return (
    <input
      ref={box}
      type="checkbox"
      class="accent-check"
      aria-label={query.trim() ? 'Select every matching user' : 'Select every user'}
      checked={state === 'all'}
      disabled={disabled || !any}
      onChange={() => onChange(toggleAll(selected, candidates ?? selectableIds(matched(), me)))}
    />
  );
}
