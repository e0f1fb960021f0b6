// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, renderHook } from '@testing-library/preact';

const notes = vi.hoisted(() => [] as [string, string][]);
vi.mock('./toast', () => ({ notify: (text: string, kind = 'info') => notes.push([text, kind]) }));

import { useLatestLoad } from './latest-load';
import { deferred } from '../testing';

beforeEach(() => {
  notes.length = 0;
});
afterEach(cleanup);

describe('useLatestLoad', () => {
  it('keeps the same runner across renders', () => {
    const { result, rerender } = renderHook(() => useLatestLoad());
    const first = result.current;
    rerender();
    expect(result.current).toBe(first);
  });

  it('drops the answer of an overtaken load, even when it comes last', async () => {
    const { result } = renderHook(() => useLatestLoad());
    const used: string[] = [];
    const older = deferred<string>();
    const newer = deferred<string>();
    const olderRun = result.current(
      () => older.promise,
      (v) => used.push(v),
    );
    const newerRun = result.current(
      () => newer.promise,
      (v) => used.push(v),
    );
    newer.resolve('new');
    older.resolve('old');
    expect(await newerRun).toBe(true);
    expect(await olderRun).toBe(false);
    expect(used).toEqual(['new']);
  });

  it('toasts the latest load’s error and drops an overtaken one’s', async () => {
    const { result } = renderHook(() => useLatestLoad());
    const use = vi.fn();
    const older = deferred<string>();
    const newer = deferred<string>();
    const olderRun = result.current(() => older.promise, use);
    const newerRun = result.current(() => newer.promise, use);
    older.reject(new Error('server error: stale'));
    expect(await olderRun).toBe(false);
    expect(notes).toEqual([]);
    newer.reject(new Error('server error: boom'));
    expect(await newerRun).toBe(true);
    expect(notes).toEqual([['server error: boom', 'error']]);
    expect(use).not.toHaveBeenCalled();
  });
});
