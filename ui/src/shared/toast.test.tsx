// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, render } from '@testing-library/preact';
import { Toasts, notify } from './toast';
import { runChange } from './change';
import { errorText } from './errors';
import { formatAuditTime, formatTime } from './time';

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  act(() => {
    vi.runAllTimers();
  });
  cleanup();
  vi.useRealTimers();
});

const shown = (c: Element) => Array.from(c.querySelectorAll('.toast')).map((t) => `${t.className}:${t.textContent}`);

describe('toasts', () => {
  it('each leaves 3200 ms after it was shown, the older first; error and info stand together', () => {
    const { container } = render(<Toasts />);
    act(() => notify('Saved'));
    act(() => {
      vi.advanceTimersByTime(1000);
    });
    act(() => notify('boom', 'error'));
    expect(shown(container)).toEqual(['toast info:Saved', 'toast error:boom']);
    act(() => {
      vi.advanceTimersByTime(2199);
    });
    expect(shown(container)).toHaveLength(2);
    act(() => {
      vi.advanceTimersByTime(1);
    });
    expect(shown(container)).toEqual(['toast error:boom']);
    act(() => {
      vi.advanceTimersByTime(999);
    });
    expect(shown(container)).toEqual(['toast error:boom']);
    act(() => {
      vi.advanceTimersByTime(1);
    });
    expect(shown(container)).toEqual([]);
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
