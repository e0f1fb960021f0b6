// The check-box column's header: picks or drops every pickable row the filter matches, on all pages.
import { useEffect, useMemo, useRef } from 'preact/hooks';
import type { User } from '../../types';
import { filterItems } from '../../shared/paging';
import { headerState, selectableIds, toggleAll, type Signedin } from './bulk';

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
  const candidates = useMemo(
    () => selectableIds(filterItems(users, text, query), me),
    // eslint-disable-next-line react-hooks/exhaustive-deps -- `me` and `text` are rebuilt each render
    [users, query, me.role, me.userId],
  );
  const state = headerState(selected, candidates);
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
      disabled={disabled || candidates.length === 0}
      onChange={() => onChange(toggleAll(selected, candidates))}
    />
  );
}
