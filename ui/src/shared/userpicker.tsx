// Type-ahead for choosing one user by e-mail.
import { useEffect, useRef, useState } from 'preact/hooks';
import type { User } from '../types';
import { Fingerprint } from './fingerprint';
import { KeyChangedBadge, type KeyChange } from './key-pins';

export const PICKER_LIMIT = 8;
export const PICKER_BLUR_MS = 120;

/** The menu's options: the first 8 users not excluded whose e-mail holds the query. */
export function pickerOptions(users: User[], query: string, exclude?: Set<string> | string[]): User[] {
  const q = query.trim().toLowerCase();
  if (!q) return [];
  const skip = exclude instanceof Set ? exclude : new Set(exclude ?? []);
  const out: User[] = [];
  for (const u of users) {
    if (skip.has(u.id) || !u.email.toLowerCase().includes(q)) continue;
    out.push(u);
    if (out.length === PICKER_LIMIT) break;
  }
  return out;
}

export interface UserPickerProps {
  users: User[];
  exclude?: Set<string> | string[];
  onPick: (user: User) => void;
  placeholder?: string;
  disabled?: boolean;
  /** Accessible name of the input. */
  label?: string;
  /** Show each option's sharing-key fingerprint, for choices that seal a key to it. */
  fingerprints?: boolean;
  /** Accounts whose key changed since it was pinned: marked in the menu. */
  keyChanges?: Map<string, KeyChange>;
}

let pickerCount = 0;

export function UserPicker({
  users,
  exclude,
  onPick,
  placeholder = 'Search users by email…',
  disabled = false,
  label = 'Find a user',
  fingerprints = false,
  keyChanges,
}: UserPickerProps) {
  const [text, setText] = useState('');
  const [open, setOpen] = useState(false);
  const [active, setActive] = useState(0);
  const [menuId] = useState(() => `user-picker-${++pickerCount}`);
  const blurTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(
    () => () => {
      if (blurTimer.current) clearTimeout(blurTimer.current);
    },
    [],
  );

  const options = pickerOptions(users, text, exclude);
  const showMenu = open && !disabled && text.trim() !== '';
  const activeIndex = Math.min(active, Math.max(0, options.length - 1));

  const pick = (u: User) => {
    onPick(u);
    setText('');
    setOpen(false);
    setActive(0);
  };

  const onKeyDown = (e: KeyboardEvent) => {
    if (!showMenu) return;
    if (e.key === 'ArrowDown') {
      e.preventDefault();
      setActive(Math.min(activeIndex + 1, options.length - 1));
    } else if (e.key === 'ArrowUp') {
      e.preventDefault();
      setActive(Math.max(activeIndex - 1, 0));
    } else if (e.key === 'Enter') {
      e.preventDefault();
      if (options[activeIndex]) pick(options[activeIndex]);
    } else if (e.key === 'Escape') {
      // Close the menu without closing a dialog around it.
      e.preventDefault();
      e.stopPropagation();
      setOpen(false);
    }
  };

  return (
    <div class={disabled ? 'picker disabled' : 'picker'}>
      <input
        class="input"
        type="text"
        role="combobox"
        aria-label={label}
        aria-expanded={showMenu}
        aria-controls={menuId}
        aria-autocomplete="list"
        aria-activedescendant={showMenu && options.length > 0 ? `${menuId}-${activeIndex}` : undefined}
        placeholder={placeholder}
        disabled={disabled}
        value={text}
        spellcheck={false}
        autocomplete="off"
        onInput={(e) => {
          setText(e.currentTarget.value);
          setOpen(true);
          setActive(0);
        }}
        onFocus={() => {
          if (blurTimer.current) clearTimeout(blurTimer.current);
          setOpen(true);
        }}
        onBlur={() => {
          // Late, so that a press on an option still lands.
          blurTimer.current = setTimeout(() => setOpen(false), PICKER_BLUR_MS);
        }}
        onKeyDown={onKeyDown}
      />
      {text !== '' && !disabled && (
        <button type="button" class="picker-clear" aria-label="Clear" title="Clear" onClick={() => setText('')}>
          ✕
        </button>
      )}
      {showMenu && (
        <ul class="picker-menu" id={menuId} role="listbox">
          {options.length === 0 ? (
            <li class="picker-empty">No matching users</li>
          ) : (
            options.map((u, i) => (
              <li
                key={u.id}
                id={`${menuId}-${i}`}
                role="option"
                aria-selected={i === activeIndex}
                class={i === activeIndex ? 'picker-option active' : 'picker-option'}
                onMouseDown={(e) => {
                  e.preventDefault();
                  pick(u);
                }}
                onMouseEnter={() => setActive(i)}
              >
                {u.email}
                {fingerprints && (
                  <span class="picker-fingerprint">
                    <Fingerprint publicKey={u.publicKey} />
                  </span>
                )}
                {keyChanges?.get(u.id) && <KeyChangedBadge change={keyChanges.get(u.id)!} />}
              </li>
            ))
          )}
        </ul>
      )}
    </div>
  );
}
