// The command palette: a search box over every view, action and record, picked by keyboard or mouse.
import { useEffect, useMemo, useState } from 'preact/hooks';
import { Dialog } from '../shared/dialog';
import type { SearchIndex } from './fuzzy';
import { rank } from './fuzzy';
import { entryKind, type PaletteEntry } from './entries';

/** Results shown at most; the rest are a few more letters away. */
export const PALETTE_LIMIT = 50;

export interface CommandPaletteProps {
  index: SearchIndex<PaletteEntry>;
  /** Called with the entry picked; the palette is closed by the caller. */
  onPick: (entry: PaletteEntry) => void;
  onClose: () => void;
}

const optionId = (i: number) => `palette-option-${i}`;

/** The option a movement key leads to from `current` among `count`, wrapping at the ends. */
export function stepFrom(key: string, current: number, count: number): number | null {
  const last = count - 1;
  switch (key) {
    case 'ArrowDown':
      return current >= last ? 0 : current + 1;
    case 'ArrowUp':
      return current <= 0 ? last : current - 1;
    case 'PageDown':
      return Math.min(last, current + 8);
    case 'PageUp':
      return Math.max(0, current - 8);
    default:
      return null;
  }
}

export function CommandPalette({ index, onPick, onClose }: CommandPaletteProps) {
  const [query, setQuery] = useState('');
  const [active, setActive] = useState(0);
  const results = useMemo(() => rank(index, query, PALETTE_LIMIT), [index, query]);
  const current = results.length === 0 ? -1 : Math.min(active, results.length - 1);

  useEffect(() => {
    if (current >= 0) document.getElementById(optionId(current))?.scrollIntoView({ block: 'nearest' });
  }, [current, results]);

  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key === 'Enter') {
      e.preventDefault();
      if (current >= 0) onPick(results[current]);
      return;
    }
    const next = stepFrom(e.key, current, results.length);
    if (next === null) return;
    e.preventDefault();
    setActive(next);
  };

  return (
    <Dialog title="Go to…" onClose={onClose} class="palette">
      <p class="sr-only">Up and down arrows move through the results, Enter opens the one chosen.</p>
      <input
        class="input palette-input"
        type="text"
        role="combobox"
        aria-label="Search views, actions, organisations, users, folders and groups"
        aria-expanded="true"
        aria-controls="palette-results"
        aria-autocomplete="list"
        aria-activedescendant={current >= 0 ? optionId(current) : undefined}
        placeholder="Type a view, action, organisation, e-mail, folder or group…"
        spellcheck={false}
        autocomplete="off"
        autofocus
        value={query}
        onInput={(e) => {
          setQuery(e.currentTarget.value);
          setActive(0);
        }}
        onKeyDown={onKeyDown}
      />
      <ul class="palette-results" id="palette-results" role="listbox" aria-label="Results">
        {results.map((entry, i) => (
          <li
            key={`${entry.kind}:${'id' in entry ? entry.id : entry.label}`}
            id={optionId(i)}
            role="option"
            aria-selected={i === current}
            class={i === current ? 'palette-option active' : 'palette-option'}
            // Keep focus in the search box while clicking.
            onMouseDown={(e) => e.preventDefault()}
            onMouseMove={() => {
              if (i !== current) setActive(i);
            }}
            onClick={() => onPick(entry)}
          >
            <span class="palette-label">{entry.label}</span>
            <span class="palette-kind">{entryKind(entry)}</span>
          </li>
        ))}
      </ul>
      {results.length === 0 && <p class="palette-empty">Nothing matches “{query.trim()}”.</p>}
    </Dialog>
  );
}
