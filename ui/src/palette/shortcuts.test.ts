// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import {
  createShortcutReader,
  GO_WINDOW_MS,
  isPaletteChord,
  isTypingTarget,
  shortcutList,
  type KeyPress,
} from './shortcuts';
import { VIEW_TABS } from '../views/view-list';

const press = (key: string, extra: Partial<KeyPress> = {}): KeyPress => ({
  key,
  ctrlKey: false,
  metaKey: false,
  altKey: false,
  target: document.body,
  ...extra,
});

describe('shortcut reader', () => {
  // Each row: keys pressed with their times, and what the last one does.
  it.each([
    [
      'g then u',
      [
        ['g', 0],
        ['u', 100],
      ],
      { kind: 'go', tab: 'users' },
    ],
    [
      'g then g',
      [
        ['g', 0],
        ['g', 100],
      ],
      { kind: 'go', tab: 'groups' },
    ],
    [
      'g then a',
      [
        ['g', 0],
        ['a', 100],
      ],
      { kind: 'go', tab: 'audit' },
    ],
    [
      'g then t at the end of the wait',
      [
        ['g', 0],
        ['t', GO_WINDOW_MS],
      ],
      { kind: 'go', tab: 'tenants' },
    ],
    [
      'g then t too late',
      [
        ['g', 0],
        ['t', GO_WINDOW_MS + 1],
      ],
      null,
    ],
    ['u alone', [['u', 0]], null],
    [
      'g, x, then u',
      [
        ['g', 0],
        ['x', 10],
        ['u', 20],
      ],
      null,
    ],
    [
      'g then r reads r alone',
      [
        ['g', 0],
        ['r', 10],
      ],
      { kind: 'refresh' },
    ],
    ['slash', [['/', 0]], { kind: 'search' }],
    ['question mark', [['?', 0]], { kind: 'help' }],
    ['r', [['r', 0]], { kind: 'refresh' }],
    ['capital R', [['R', 0]], null],
  ] as [string, [string, number][], unknown][])('%s', (_name, keys, expected) => {
    const read = createShortcutReader();
    let last: unknown = undefined;
    for (const [key, at] of keys) last = read(press(key), at);
    expect(last).toEqual(expected);
  });

  it.each([
    ['Ctrl', { ctrlKey: true }],
    ['Meta', { metaKey: true }],
    ['Alt', { altKey: true }],
    ['an input method composing', { isComposing: true }],
  ])('does nothing with %s', (_name, extra) => {
    const read = createShortcutReader();
    expect(read(press('r', extra), 0)).toBeNull();
    expect(read(press('g', extra), 0)).toBeNull();
    // A held modifier does not start a `g` sequence either.
    expect(read(press('u'), 10)).toBeNull();
  });

  it.each([
    ['<input>', '<input type="text">'],
    ['<textarea>', '<textarea></textarea>'],
    ['<select>', '<select><option>a</option></select>'],
    ['contenteditable', '<div contenteditable="true"><span>x</span></div>'],
  ])('does nothing while typing in %s', (_name, html) => {
    document.body.innerHTML = html;
    const field = document.body.firstElementChild!;
    const inner = field.querySelector('span') ?? field;
    expect(isTypingTarget(inner)).toBe(true);
    const read = createShortcutReader();
    expect(read(press('r', { target: inner }), 0)).toBeNull();
    expect(read(press('?', { target: inner }), 0)).toBeNull();
    expect(isTypingTarget(document.createElement('button'))).toBe(false);
  });
});

describe('palette chord', () => {
  it.each([
    ['Ctrl+K elsewhere', { ctrlKey: true }, 'k', false, true],
    ['Ctrl+Shift+K elsewhere', { ctrlKey: true }, 'K', false, true],
    ['Meta+K elsewhere', { metaKey: true }, 'k', false, false],
    ['Cmd+K on a Mac', { metaKey: true }, 'k', true, true],
    ['Ctrl+K on a Mac', { ctrlKey: true }, 'k', true, false],
    ['Ctrl+Alt+K', { ctrlKey: true, altKey: true }, 'k', false, false],
    ['Ctrl+C', { ctrlKey: true }, 'c', false, false],
    ['K alone', {}, 'k', false, false],
  ])('%s', (_name, mods, key, mac, expected) => {
    expect(isPaletteChord(press(key, mods), mac)).toBe(expected);
  });
});

describe('shortcut list', () => {
  it('names every view and the platform palette key', () => {
    const list = shortcutList(false);
    const whats = list.map((s) => s.what);
    for (const view of VIEW_TABS.map((tab) => tab.label)) expect(whats).toContain(`Go to ${view}`);
    expect(list[0].keys).toEqual(['Ctrl', 'K']);
    expect(shortcutList(true)[0].keys).toEqual(['⌘', 'K']);
  });
});
