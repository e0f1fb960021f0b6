// The console's header bar: brand, tabs, organisation picker, refresh, who, sign out.
import { useMemo } from 'preact/hooks';
import { IconLock, IconRefresh, IconSearch, IconShield } from './shared/icons';
import type { Tenant } from './types';
import { VIEWS, type ViewKey } from './views/registry';

const NBSP = '\u00a0';

/** An option's text: two no-break spaces per level, the name, and " (suspended)" when inactive. */
export function tenantOptionLabel(t: Pick<Tenant, 'name' | 'depth' | 'active'>): string {
  const depth = Math.max(0, Math.floor(Number(t.depth) || 0));
  return `${NBSP.repeat(2 * depth)}${t.name}${t.active === false ? ' (suspended)' : ''}`;
}

export interface HeaderProps {
  tab: ViewKey;
  onTab: (tab: ViewKey) => void;
  tenants: Tenant[];
  activeTenant: string | null;
  /** Resolves true when the switch took effect. */
  onSwitch: (tenantId: string) => Promise<boolean>;
  loading: boolean;
  onRefresh: () => void;
  email: string;
  onSignOut: () => void;
  /** Opens the command palette. */
  onPalette?: () => void;
  /** Locks the console now. */
  onLock?: () => void;
  /** Seconds before the idle lock, when under a minute. */
  lockIn?: number | null;
}

export function tabId(key: ViewKey): string {
  return `tab-${key}`;
}

export function ConsoleHeader(props: HeaderProps) {
  const { tab, onTab, tenants, activeTenant, onSwitch, loading, onRefresh, email, onSignOut, onPalette } = props;
  const { onLock, lockIn = null } = props;
  const current = activeTenant ?? '';
  const known = tenants.some((t) => t.id === current);
  // The same elements while the list is the same, so a re-render of the header (the refresh
  // button's state) does not walk a thousand options again.
  const options = useMemo(
    () =>
      tenants.map((t) => (
        <option key={t.id} value={t.id}>
          {tenantOptionLabel(t)}
        </option>
      )),
    [tenants],
  );

  const onTabKey = (e: KeyboardEvent, index: number) => {
    let next = -1;
    if (e.key === 'ArrowRight') next = (index + 1) % VIEWS.length;
    else if (e.key === 'ArrowLeft') next = (index - 1 + VIEWS.length) % VIEWS.length;
    else if (e.key === 'Home') next = 0;
    else if (e.key === 'End') next = VIEWS.length - 1;
    if (next < 0) return;
    e.preventDefault();
    onTab(VIEWS[next].key);
    document.getElementById(tabId(VIEWS[next].key))?.focus();
  };

  return (
    <header class="console-header">
      <h1 class="brand">
        <IconShield size={18} />
        <span class="brand-name">Quillet</span> <span class="brand-tag">Admin</span>
      </h1>
      <nav class="tabs" aria-label="Console sections">
        <div class="tab-list" role="tablist" aria-label="Console sections">
          {VIEWS.map((t, i) => (
            <button
              key={t.key}
              id={tabId(t.key)}
              type="button"
              role="tab"
              class={t.key === tab ? 'tab selected' : 'tab'}
              aria-selected={t.key === tab}
              aria-controls="console-view"
              tabIndex={t.key === tab ? 0 : -1}
              onClick={() => onTab(t.key)}
              onKeyDown={(e) => onTabKey(e, i)}
            >
              {t.label}
            </button>
          ))}
        </div>
      </nav>
      <div class="header-right">
        {onPalette && (
          <button
            type="button"
            class="btn ghost small palette-open"
            aria-label="Go to…"
            title="Go to a view, organisation, user, folder or group (Ctrl+K)"
            aria-keyshortcuts="Control+K Meta+K"
            onClick={onPalette}
          >
            <IconSearch size={14} />
          </button>
        )}
        {tenants.length > 1 && (
          <>
            <label class="sr-only" for="tenant-picker">
              Organisation
            </label>
            <select
              id="tenant-picker"
              class="input tenant-picker"
              title="Organisation these tabs operate on"
              value={current}
              onChange={async (e) => {
                const select = e.currentTarget;
                const chosen = select.value;
                if (!(await onSwitch(chosen))) select.value = current;
              }}
            >
              {!known && <option value="" disabled hidden />}
              {options}
            </select>
          </>
        )}
        <button type="button" class="btn ghost small" disabled={loading} onClick={onRefresh}>
          <IconRefresh size={14} /> {loading ? 'Loading…' : 'Refresh'}
        </button>
        <span class="mono header-email" title={email}>
          {email}
        </span>
        {lockIn !== null && (
          <span class="lock-countdown" title="The console locks when you stay idle">
            Locks in {lockIn} s
          </span>
        )}
        {onLock && (
          <button
            type="button"
            class="btn ghost small"
            aria-label="Lock now"
            title="Lock the console now (l)"
            aria-keyshortcuts="l"
            onClick={onLock}
          >
            <IconLock size={14} />
          </button>
        )}
        <button type="button" class="btn ghost small" onClick={onSignOut}>
          Sign out
        </button>
      </div>
    </header>
  );
}
