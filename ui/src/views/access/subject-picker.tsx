// Choosing whose access (or which folder's) to show: a search box over the list and the first
// matches as buttons, so a hundred thousand accounts are never drawn at once.
import { useMemo } from 'preact/hooks';
import { filterItems } from '../../shared/paging';
import { SearchBox } from '../../shared/searchbox';
import { countOf } from '../text';

const SHOWN = 8;

export interface SubjectPickerProps<T> {
  id: string;
  label: string;
  placeholder: string;
  items: readonly T[];
  text: (item: T) => string;
  idOf: (item: T) => string;
  chosen: string | null;
  query: string;
  onQuery: (q: string) => void;
  onPick: (id: string) => void;
}

export function SubjectPicker<T>({
  id,
  label,
  placeholder,
  items,
  text,
  idOf,
  chosen,
  query,
  onQuery,
  onPick,
}: SubjectPickerProps<T>) {
  const matches = useMemo(() => (query.trim() ? filterItems(items, text, query) : []), [items, text, query]);
  // From the search box, Enter takes the first match and the down arrow moves into the matches.
  const onKeyDown = (e: KeyboardEvent) => {
    if (!(e.target instanceof HTMLInputElement)) return;
    if (e.key === 'Enter' && matches.length > 0) {
      e.preventDefault();
      onPick(idOf(matches[0]));
    } else if (e.key === 'ArrowDown') {
      const first = (e.currentTarget as HTMLElement).querySelector<HTMLButtonElement>('.access-matches button');
      if (first) {
        e.preventDefault();
        first.focus();
      }
    }
  };
  return (
    <div class="access-picker" id={id} onKeyDown={onKeyDown}>
      <SearchBox value={query} onInput={onQuery} placeholder={placeholder} width={300} label={label} />
      {query.trim() !== '' && (
        <ul class="access-matches" aria-label="Matches">
          {matches.slice(0, SHOWN).map((item) => (
            <li key={idOf(item)}>
              <button
                type="button"
                class="btn ghost small"
                aria-pressed={idOf(item) === chosen}
                data-name={text(item)}
                onClick={() => onPick(idOf(item))}
              >
                {text(item)}
              </button>
            </li>
          ))}
          {matches.length === 0 && <li class="faint">No match</li>}
          {matches.length > SHOWN && (
            <li class="faint">{countOf(matches.length - SHOWN, 'more match', 'more matches')}</li>
          )}
        </ul>
      )}
    </div>
  );
}
