// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, render } from '@testing-library/preact';
import { Toasts, clearToasts, notify, toastCorner, type Box, type Corner, type ToastKind } from './toast';
import { runChange } from './change';
import { errorText } from './errors';
import { formatAuditTime, formatTime } from './time';

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  act(() => {
    vi.runAllTimers();
    clearToasts();
  });
  cleanup();
  vi.useRealTimers();
});

const shown = (c: Element) => Array.from(c.querySelectorAll('.toast')).map((t) => `${t.className}:${t.textContent}`);

describe('toasts', () => {
  const later = (ms: number) =>
    act(() => {
      vi.advanceTimersByTime(ms);
    });

  it('leaves the refusal of a locked console to the unlock screen', () => {
    const { container } = render(<Toasts />);
    act(() => notify('locked; enter your master password to unlock', 'error'));
    act(() => notify('server error: 500', 'error'));
    expect(shown(container)).toEqual(['toast error:server error: 500']);
  });

  it('information leaves 3200 ms after it was shown; an error stays until dismissed', () => {
    const { container, getByRole } = render(<Toasts />);
    act(() => notify('Saved'));
    later(1000);
    act(() => notify('boom', 'error'));
    expect(shown(container)).toEqual(['toast info:Saved', 'toast error:boom']);
    later(2199);
    expect(shown(container)).toHaveLength(2);
    later(1);
    expect(shown(container)).toEqual(['toast error:boom']);
    later(60_000);
    expect(shown(container)).toEqual(['toast error:boom']);
    act(() => getByRole('button', { name: 'Dismiss: boom' }).click());
    expect(shown(container)).toEqual([]);
  });

  it('keeps at most three, a newer one taking the place of the oldest', () => {
    const { container } = render(<Toasts />);
    act(() => {
      notify('one', 'error');
      notify('two');
      notify('three', 'error');
      notify('four');
    });
    expect(shown(container)).toEqual(['toast info:two', 'toast error:three', 'toast info:four']);
  });

  it('shows the same text twice in a row once, with its count, for the full time from the repeat', () => {
    const { container } = render(<Toasts />);
    act(() => notify('Device approved'));
    later(3000);
    act(() => notify('Device approved'));
    expect(shown(container)).toEqual(['toast info:Device approved ×2']);
    later(3199);
    expect(shown(container)).toEqual(['toast info:Device approved ×2']);
    later(1);
    expect(shown(container)).toEqual([]);
  });

  it.each<[string, [string, ToastKind][], string[]]>([
    [
      'an error repeated',
      [
        ['boom', 'error'],
        ['boom', 'error'],
        ['boom', 'error'],
      ],
      ['toast error:boom ×3'],
    ],
    [
      'the same text as information and as an error',
      [
        ['x', 'info'],
        ['x', 'error'],
      ],
      ['toast info:x', 'toast error:x'],
    ],
    [
      'a text again after another',
      [
        ['a', 'error'],
        ['b', 'error'],
        ['a', 'error'],
      ],
      ['toast error:a', 'toast error:b', 'toast error:a'],
    ],
  ])('counts only a repeat of the newest: %s', (_, notices, expected) => {
    const { container } = render(<Toasts />);
    act(() => {
      for (const [text, kind] of notices) notify(text, kind);
    });
    expect(shown(container)).toEqual(expected);
  });

  describe('where the stack goes', () => {
    const view = { left: 0, top: 0, right: 1450, bottom: 820 };
    const stack = { width: 300, height: 120 };
    it.each<[string, Box[], Corner]>([
      ['nothing to keep clear', [], 'bottom-right'],
      ['a row at the bottom', [{ left: 20, top: 700, right: 1430, bottom: 740 }], 'top-right'],
      ['a row at the top', [{ left: 20, top: 40, right: 1430, bottom: 80 }], 'bottom-right'],
      ['a dialog over the right half', [{ left: 700, top: 0, right: 1450, bottom: 820 }], 'bottom-left'],
      ['a dialog as large as the window', [view], 'bottom-right'],
    ])('%s', (_, avoid, corner) => {
      expect(toastCorner(stack, view, avoid)).toBe(corner);
    });

    it('moves off the focused row', () => {
      const { container } = render(
        <>
          <table>
            <tbody>
              <tr>
                <td>
                  <button>row</button>
                </td>
              </tr>
            </tbody>
          </table>
          <Toasts />
        </>,
      );
      const row = container.querySelector('tr')!;
      row.getBoundingClientRect = () => DOMRect.fromRect({ x: 0, y: window.innerHeight - 60, width: 2000, height: 40 });
      const toasts = container.querySelector<HTMLElement>('.toasts')!;
      toasts.getBoundingClientRect = () => DOMRect.fromRect({ width: 300, height: 100 });
      act(() => notify('Saved'));
      expect(toasts.className).toBe('toasts bottom-right');
      act(() => container.querySelector('button')!.focus());
      expect(toasts.className).toBe('toasts top-right');
    });

    it('moves off an open row menu, and off a dialog before anything else', () => {
      const { container, rerender } = render(
        <>
          <div role="menu" />
          <Toasts />
        </>,
      );
      const menu = container.querySelector<HTMLElement>('[role="menu"]')!;
      menu.getBoundingClientRect = () =>
        DOMRect.fromRect({ x: 0, y: window.innerHeight - 200, width: 4000, height: 200 });
      const toasts = container.querySelector<HTMLElement>('.toasts')!;
      toasts.getBoundingClientRect = () => DOMRect.fromRect({ width: 300, height: 100 });
      act(() => notify('Saved'));
      expect(toasts.className).toBe('toasts top-right');
      rerender(
        <>
          <div role="menu" />
          <div role="dialog" />
          <Toasts />
        </>,
      );
      const dialog = container.querySelector<HTMLElement>('[role="dialog"]')!;
      dialog.getBoundingClientRect = () => DOMRect.fromRect({ x: 0, y: 0, width: 4000, height: 300 });
      act(() => notify('Saved again'));
      expect(toasts.className).toBe('toasts bottom-right');
    });
  });
});

describe('runChange', () => {
  it('toasts the message and refreshes on success', async () => {
    const { container } = render(<Toasts />);
    const refresh = vi.fn();
    let ok = false;
    await act(async () => {
      ok = await runChange(() => Promise.resolve(null), 'Created Ops', refresh);
    });
    expect(ok).toBe(true);
    expect(refresh).toHaveBeenCalledTimes(1);
    expect(shown(container)).toEqual(['toast info:Created Ops']);
  });

  it('toasts the error text and does nothing else on failure', async () => {
    const { container } = render(<Toasts />);
    const refresh = vi.fn();
    let ok = true;
    await act(async () => {
      ok = await runChange(() => Promise.reject(new Error('not signed in')), 'Created Ops', refresh);
    });
    await act(async () => {
      await runChange(() => Promise.reject('plain text'), 'x', refresh);
    });
    expect(ok).toBe(false);
    expect(refresh).not.toHaveBeenCalled();
    expect(shown(container)).toEqual(['toast error:not signed in', 'toast error:plain text']);
  });
});

describe('text helpers', () => {
  it('shows errors as their message or their string', () => {
    expect(errorText(new Error('unauthorized'))).toBe('unauthorized');
    expect(errorText('rate limited, try again shortly')).toBe('rate limited, try again shortly');
    expect(errorText(42)).toBe('42');
  });

  it.each([
    ['2026-03-01T09:30:00Z', '2026-03-01 09:30:00', '2026-03-01 09:30:00'],
    ['2026-03-01T09:30:00.123456Z', '2026-03-01 09:30:00.123456', '2026-03-01 09:30:00'],
    ['2026-03-01 09:30', '2026-03-01 09:30', '2026-03-01 09:30'],
  ])('formats %s', (iso, plain, audit) => {
    expect(formatTime(iso)).toBe(plain);
    expect(formatAuditTime(iso)).toBe(audit);
  });
});
