// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, renderHook, screen, waitFor } from '@testing-library/preact';
import { act } from 'preact/test-utils';
import { clearPendingIntent, useIntent, type Intent } from '../shared/intents';
import { tenant, user } from '../views/test-support';
import type { Folder, Group } from '../types';
import { KeyboardTools } from './keyboard-tools';

// jsdom lays nothing out, so it has no scrolling.
Element.prototype.scrollIntoView = function scrollIntoView() {};

afterEach(() => {
  // Flushed, so that the document's key listener goes with the tools.
  act(() => cleanup());
  clearPendingIntent();
  document.body.innerHTML = '';
});

const lists = {
  tenants: [tenant('acme', null, 0, { name: 'Acme' }), tenant('finance', 'acme', 1, { name: 'Finance' })],
  users: [user('u1', 'ada@acme.test'), user('u2', 'grace@acme.test')],
  folders: [{ id: 'f1', name: 'Finance passwords', itemCount: 0, updatedAt: '', members: [] } satisfies Folder],
  groups: [{ id: 'g1', name: 'Finance team', memberIds: [] } satisfies Group],
};

function setUp() {
  const calls = { tab: [] as string[], tenant: [] as string[], refresh: 0, signOut: 0 };
  const view = render(
    <>
      <button id="before">before</button>
      <div id="console-view">
        <input class="search-input" aria-label="Search here" />
      </div>
      <KeyboardTools
        lists={lists}
        onTab={(t) => calls.tab.push(t)}
        onSwitchTenant={(id) => calls.tenant.push(id)}
        onRefresh={() => (calls.refresh += 1)}
        onSignOut={() => (calls.signOut += 1)}
      />
    </>,
  );
  return { calls, view };
}

const key = (k: string, extra: KeyboardEventInit = {}, target: Element = document.body) =>
  fireEvent.keyDown(target, { key: k, bubbles: true, ...extra });

const openPalette = () => {
  key('k', { ctrlKey: true });
  return screen.getByRole('combobox') as HTMLInputElement;
};

describe('command palette', () => {
  it('opens on Ctrl+K with a combobox and a listbox, and gives focus back on Escape', () => {
    setUp();
    const before = document.getElementById('before')!;
    before.focus();
    const box = openPalette();
    expect(screen.getByRole('dialog').getAttribute('aria-modal')).toBe('true');
    expect(document.activeElement).toBe(box);
    expect(box.getAttribute('aria-controls')).toBe(screen.getByRole('listbox').id);
    // With no query: the views and the actions.
    expect(screen.getAllByRole('option').map((o) => o.textContent)).toContain('UsersView');
    key('Escape', {}, box);
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(document.activeElement).toBe(before);
  });

  it('ranks, moves with the arrows (wrapping) and tracks the active option', () => {
    setUp();
    const box = openPalette();
    fireEvent.input(box, { target: { value: 'fin' } });
    const labels = screen.getAllByRole('option').map((o) => o.querySelector('.palette-label')!.textContent);
    // Prefix matches, the shorter first.
    expect(labels).toEqual(['Finance', 'Finance team', 'Finance passwords']);
    const active = () => document.getElementById(box.getAttribute('aria-activedescendant')!)!.textContent;
    expect(active()).toBe('FinanceOrganisation');
    key('ArrowDown', {}, box);
    expect(active()).toBe('Finance teamGroup');
    key('ArrowUp', {}, box);
    key('ArrowUp', {}, box);
    expect(active()).toBe('Finance passwordsFolder');
    expect(screen.getAllByRole('option').filter((o) => o.getAttribute('aria-selected') === 'true')).toHaveLength(1);
    fireEvent.input(box, { target: { value: 'zzzz' } });
    expect(screen.queryAllByRole('option')).toHaveLength(0);
    expect(box.getAttribute('aria-activedescendant')).toBeNull();
    expect(screen.getByText('Nothing matches “zzzz”.')).toBeTruthy();
    // Enter with nothing to pick keeps the palette open.
    key('Enter', {}, box);
    expect(screen.getByRole('dialog')).toBeTruthy();
  });

  it.each([
    ['grace', 'users', { kind: 'show-user', userId: 'u2' }],
    ['finance pass', 'folders', { kind: 'open-folder', folderId: 'f1' }],
    ['finance team', 'groups', { kind: 'open-group', groupId: 'g1' }],
    ['create folder', 'folders', { kind: 'create-folder' }],
    ['create group', 'groups', { kind: 'create-group' }],
    ['export', 'audit', { kind: 'export-activity' }],
    ['offboard', 'users', { kind: 'offboard' }],
  ] as [string, string, Intent][])('"%s" + Enter switches to %s and sends %j', async (query, tab, intent) => {
    const { calls } = setUp();
    const seen: Intent[] = [];
    renderHook(() => useIntent(intent.kind, (i) => seen.push(i)));
    const box = openPalette();
    fireEvent.input(box, { target: { value: query } });
    key('Enter', {}, box);
    expect(screen.queryByRole('dialog')).toBeNull();
    await waitFor(() => expect(seen).toEqual([intent]));
    expect(calls.tab).toEqual([tab]);
  });

  it.each([
    ['Acme', (c: ReturnType<typeof setUp>['calls']) => expect(c.tenant).toEqual(['acme'])],
    ['Refresh', (c: ReturnType<typeof setUp>['calls']) => expect(c.refresh).toBe(1)],
    ['Sign out', (c: ReturnType<typeof setUp>['calls']) => expect(c.signOut).toBe(1)],
    ['Activity', (c: ReturnType<typeof setUp>['calls']) => expect(c.tab).toEqual(['audit'])],
  ])('clicking "%s" runs it', async (label, check) => {
    const { calls } = setUp();
    const box = openPalette();
    fireEvent.input(box, { target: { value: label } });
    fireEvent.click(screen.getAllByRole('option')[0]);
    expect(screen.queryByRole('dialog')).toBeNull();
    await waitFor(() => check(calls));
  });
});

describe('shortcuts', () => {
  it('go to views, refresh, focus the search and open the help', () => {
    const { calls } = setUp();
    key('g');
    key('p');
    key('r');
    expect(calls.tab).toEqual(['policies']);
    expect(calls.refresh).toBe(1);
    key('/');
    expect(document.activeElement).toBe(screen.getByLabelText('Search here'));
    // Typing in the search box is never read as shortcuts.
    key('r', {}, document.activeElement!);
    key('g', {}, document.activeElement!);
    key('u', {}, document.activeElement!);
    expect(calls.refresh).toBe(1);
    expect(calls.tab).toEqual(['policies']);
    (document.activeElement as HTMLElement).blur();
    key('?', { shiftKey: true });
    const help = screen.getByRole('dialog', { name: 'Keyboard shortcuts' });
    expect(help.textContent).toContain('Go to Shared folders');
    expect(help.textContent).toContain('Close the topmost dialog');
  });

  it('wait while a dialog is open, and never take Ctrl or Meta combinations', () => {
    const { calls } = setUp();
    key('?');
    expect(screen.getByRole('dialog')).toBeTruthy();
    key('r');
    key('g');
    key('u');
    // The palette does not stack over another dialog.
    key('k', { ctrlKey: true });
    expect(calls).toEqual({ tab: [], tenant: [], refresh: 0, signOut: 0 });
    expect(screen.getAllByRole('dialog')).toHaveLength(1);
    key('Escape');
    expect(screen.queryByRole('dialog')).toBeNull();
    const event = new KeyboardEvent('keydown', { key: 'r', ctrlKey: true, bubbles: true, cancelable: true });
    document.body.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(false);
    expect(calls.refresh).toBe(0);
  });

  it('stop when the console goes away, and drop a request no view took', () => {
    const { calls, view } = setUp();
    const box = openPalette();
    fireEvent.input(box, { target: { value: 'grace' } });
    key('Enter', {}, box);
    return waitFor(() => expect(calls.tab).toEqual(['users'])).then(() => {
      act(() => view.unmount());
      key('r');
      expect(calls.refresh).toBe(0);
      const seen: Intent[] = [];
      renderHook(() => useIntent('show-user', (i) => seen.push(i)));
      expect(seen).toEqual([]);
    });
  });
});

vi.setConfig({ testTimeout: 30_000 });
