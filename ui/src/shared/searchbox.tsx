import { IconSearch } from './icons';

export interface SearchBoxProps {
  value: string;
  onInput: (value: string) => void;
  placeholder?: string;
  width?: number;
  /** Accessible name of the input (the placeholder is not a label). */
  label?: string;
}

export function SearchBox({ value, onInput, placeholder = 'Search…', width = 240, label = 'Search' }: SearchBoxProps) {
  return (
    <div class="search" style={{ width: `${width}px` }}>
      <IconSearch size={14} />
      <input
        class="input search-input"
        type="text"
        value={value}
        placeholder={placeholder}
        aria-label={label}
        spellcheck={false}
        autocomplete="off"
        onInput={(e) => onInput(e.currentTarget.value)}
      />
      {value !== '' && (
        <button
          type="button"
          class="search-clear"
          aria-label="Clear search"
          title="Clear search"
          onClick={() => onInput('')}
        >
          ✕
        </button>
      )}
    </div>
  );
}
