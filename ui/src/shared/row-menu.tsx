// One button per table row that opens the row's less common actions as a menu, so the row
// stays one line. Keyboard: Enter, Space or ArrowDown opens it on the first item, the arrows,
// Home and End move, Escape or Tab closes it, and Escape gives the focus back to the button.
import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import './row-menu.css';

export interface RowMenuItem {
  label: string;
  onSelect: () => void;
  /** Accessible name when the label alone does not say enough. */
  ariaLabel?: string;
  title?: string;
  disabled?: boolean;
  danger?: boolean;
}

export interface RowMenuProps {
  /** What the row is (an address, a name): the button is called "Actions for {name}". */
  name: string;
  items: RowMenuItem[];
}

// Room kept between the menu and the window's edge.
const MARGIN = 8;

export function RowMenu({ name, items }: RowMenuProps) {
  const [open, setOpen] = useState(false);
  const button = useRef<HTMLButtonElement>(null);
  const menu = useRef<HTMLDivElement>(null);

  const entries = () => Array.from(menu.current?.querySelectorAll<HTMLElement>('[role="menuitem"]') ?? []);
  const close = (refocus: boolean) => {
    setOpen(false);
    if (refocus) button.current?.focus();
  };

  // Fixed to the window beside the button, so no scrolling box of the table cuts it off; it
  // opens upwards when there is more room above than below.
  useLayoutEffect(() => {
    const el = menu.current;
    const anchor = button.current;
    if (!open || !el || !anchor) return;
    const at = anchor.getBoundingClientRect();
    const { width, height } = el.getBoundingClientRect();
    const below = window.innerHeight - at.bottom;
    const top = below >= height + MARGIN || below >= at.top ? at.bottom + 4 : at.top - 4 - height;
    el.style.top = `${Math.max(MARGIN, Math.min(top, window.innerHeight - MARGIN - height))}px`;
    el.style.left = `${Math.max(MARGIN, Math.min(at.right - width, window.innerWidth - MARGIN - width))}px`;
    entries()
      .find((e) => !e.hasAttribute('aria-disabled'))
      ?.focus();
  }, [open]);

  // A press elsewhere, or a scroll that would leave the menu behind its row, closes it.
  useEffect(() => {
    if (!open) return;
    const away = (e: Event) => {
      const target = e.target as Node | null;
      if (target && (menu.current?.contains(target) || button.current?.contains(target))) return;
      setOpen(false);
    };
    const scrolled = (e: Event) => {
      if (!menu.current?.contains(e.target as Node)) setOpen(false);
    };
    document.addEventListener('mousedown', away);
    document.addEventListener('scroll', scrolled, true);
    window.addEventListener('resize', away);
    return () => {
      document.removeEventListener('mousedown', away);
      document.removeEventListener('scroll', scrolled, true);
      window.removeEventListener('resize', away);
    };
  }, [open]);

  const onMenuKey = (e: KeyboardEvent) => {
    const list = entries();
    const at = list.indexOf(document.activeElement as HTMLElement);
    const move = (to: number) => list[(to + list.length) % list.length]?.focus();
    if (e.key === 'ArrowDown') move(at + 1);
    else if (e.key === 'ArrowUp') move(at < 0 ? -1 : at - 1);
    else if (e.key === 'Home') move(0);
    else if (e.key === 'End') move(-1);
    else if (e.key === 'Escape') {
      // Only the menu closes, not a dialog around the table.
      e.stopPropagation();
      close(true);
    } else if (e.key === 'Tab') {
      close(false);
      return;
    } else return;
    e.preventDefault();
  };

  const pick = (item: RowMenuItem) => {
    if (item.disabled) return;
    // Focus goes back to the button first, so a dialog the item opens returns it there.
    close(true);
    item.onSelect();
  };

  if (items.length === 0) return null;
  const menuId = `row-menu-${name}`;
  return (
    <>
      <button
        ref={button}
        type="button"
        class="btn ghost small row-menu-button"
        aria-label={`Actions for ${name}`}
        title="More actions"
        aria-haspopup="menu"
        aria-expanded={open}
        aria-controls={open ? menuId : undefined}
        onClick={() => setOpen((o) => !o)}
        onKeyDown={(e) => {
          if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
            e.preventDefault();
            setOpen(true);
          }
        }}
      >
        <span aria-hidden="true">⋯</span>
      </button>
      {open && (
        <div
          ref={menu}
          id={menuId}
          class="row-menu"
          role="menu"
          aria-label={`Actions for ${name}`}
          onKeyDown={onMenuKey}
        >
          {items.map((item) => (
            <button
              key={item.label}
              type="button"
              role="menuitem"
              tabIndex={-1}
              class={item.danger ? 'row-menu-item danger' : 'row-menu-item'}
              aria-label={item.ariaLabel}
              title={item.title}
              aria-disabled={item.disabled ? 'true' : undefined}
              onClick={() => pick(item)}
            >
              {item.label}
            </button>
          ))}
        </div>
      )}
    </>
  );
}
