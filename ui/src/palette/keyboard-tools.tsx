// The console's keyboard layer: Ctrl+K (Cmd+K on a Mac) opens the command palette, single keys
// move between views, search, refresh and show the help. Rendered only while signed in.
import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import type { ViewKey } from '../views/registry';
import { Dialog } from '../shared/dialog';
import { clearPendingIntent, requestIntent } from '../shared/intents';
import { paletteIndex, type PaletteEntry, type PaletteLists } from './entries';
import { CommandPalette } from './palette';
import './palette.css';
import { createShortcutReader, isMac, isPaletteChord, shortcutList } from './shortcuts';

export interface KeyboardToolsProps {
  lists: PaletteLists;
  onTab: (tab: ViewKey) => void;
  onSwitchTenant: (tenantId: string) => void;
  onRefresh: () => void;
  onSignOut: () => void;
  onLock?: () => void;
  /** Bumped by the header's button to open the palette. */
  openRequest?: number;
}

function modalOpen(): boolean {
  return document.querySelector('[aria-modal="true"]') !== null;
}

/** Puts the caret in the current view's search box, when it has one. */
export function focusViewSearch(): boolean {
  const box = document.querySelector<HTMLInputElement>('#console-view input.search-input');
  if (!box) return false;
  box.focus();
  box.select();
  return true;
}

export function ShortcutsHelp({ mac, onClose }: { mac: boolean; onClose: () => void }) {
  return (
    <Dialog title="Keyboard shortcuts" onClose={onClose} class="shortcuts-help">
      <dl class="shortcut-list">
        {shortcutList(mac).map((s) => (
          <div class="shortcut" key={s.what}>
            <dt>
              {s.keys.map((k, i) => (
                <kbd key={i}>{k}</kbd>
              ))}
            </dt>
            <dd>{s.what}</dd>
          </div>
        ))}
      </dl>
      <p class="hint">
        Shortcuts wait while you type in a field; other Ctrl, Alt and ⌘ combinations stay the window's own.
      </p>
    </Dialog>
  );
}

export function KeyboardTools(props: KeyboardToolsProps) {
  const { lists, openRequest = 0 } = props;
  const [palette, setPalette] = useState(false);
  const [help, setHelp] = useState(false);
  const latest = useRef(props);
  latest.current = props;
  const mac = useMemo(() => isMac(navigator.platform || navigator.userAgent), []);
  // Rebuilt only when a list changes, not per keystroke.
  const index = useMemo(
    () => paletteIndex(lists),
    [lists.tenants, lists.users, lists.folders, lists.groups], // eslint-disable-line react-hooks/exhaustive-deps
  );

  useEffect(() => {
    if (openRequest > 0) setPalette(true);
  }, [openRequest]);
  // A request no view took must not fire in the next session.
  useEffect(() => clearPendingIntent, []);

  useEffect(() => {
    const read = createShortcutReader();
    const onKey = (e: KeyboardEvent) => {
      if (e.defaultPrevented) return;
      if (isPaletteChord(e, mac)) {
        // Over another dialog the palette would act behind it.
        if (modalOpen()) return;
        e.preventDefault();
        setPalette(true);
        return;
      }
      if (modalOpen()) return;
      const action = read(e, performance.now());
      if (!action) return;
      e.preventDefault();
      const p = latest.current;
      switch (action.kind) {
        case 'go':
          p.onTab(action.tab);
          break;
        case 'search':
          focusViewSearch();
          break;
        case 'refresh':
          p.onRefresh();
          break;
        case 'lock':
          p.onLock?.();
          break;
        case 'help':
          setHelp(true);
          break;
      }
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, [mac]);

  const pick = (entry: PaletteEntry) => {
    setPalette(false);
    // After the palette has closed and given focus back, so that a view's own focus wins.
    setTimeout(() => run(entry), 0);
  };

  const run = (entry: PaletteEntry) => {
    const p = latest.current;
    switch (entry.kind) {
      case 'view':
        p.onTab(entry.tab);
        break;
      case 'tenant':
        p.onSwitchTenant(entry.id);
        break;
      case 'user':
        p.onTab('users');
        requestIntent({ kind: 'show-user', userId: entry.id });
        break;
      case 'folder':
        p.onTab('folders');
        requestIntent({ kind: 'open-folder', folderId: entry.id });
        break;
      case 'group':
        p.onTab('groups');
        requestIntent({ kind: 'open-group', groupId: entry.id });
        break;
      case 'action':
        switch (entry.action) {
          case 'refresh':
            p.onRefresh();
            break;
          case 'sign-out':
            p.onSignOut();
            break;
          case 'lock':
            p.onLock?.();
            break;
          case 'create-folder':
            p.onTab('folders');
            requestIntent({ kind: 'create-folder' });
            break;
          case 'create-group':
            p.onTab('groups');
            requestIntent({ kind: 'create-group' });
            break;
          case 'export-activity':
            p.onTab('audit');
            requestIntent({ kind: 'export-activity' });
            break;
          case 'offboard':
            p.onTab('users');
            requestIntent({ kind: 'offboard' });
            break;
          case 'access-person':
          case 'access-folder':
          case 'access-review':
            p.onTab('access');
            requestIntent({ kind: entry.action });
            break;
          case 'shortcuts':
            setHelp(true);
            break;
        }
        break;
    }
  };

  return (
    <>
      {palette && <CommandPalette index={index} onPick={pick} onClose={() => setPalette(false)} />}
      {help && <ShortcutsHelp mac={mac} onClose={() => setHelp(false)} />}
    </>
  );
}
