// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { cleanup, renderHook } from '@testing-library/preact';
import { act } from 'preact/test-utils';
import { clearPendingIntent, requestIntent, useIntent, type Intent } from './intents';

afterEach(() => {
  cleanup();
  clearPendingIntent();
});

describe('intents', () => {
  it('hands a request to the mounted view of its kind only', () => {
    const folders: Intent[] = [];
    const groups: Intent[] = [];
    renderHook(() => useIntent('open-folder', (i) => folders.push(i)));
    renderHook(() => useIntent('open-group', (i) => groups.push(i)));
    requestIntent({ kind: 'open-folder', folderId: 'f1' });
    expect(folders).toEqual([{ kind: 'open-folder', folderId: 'f1' }]);
    expect(groups).toEqual([]);
  });

  it('keeps the latest request until a view of its kind mounts, then hands it over once', () => {
    requestIntent({ kind: 'show-user', userId: 'u1' });
    requestIntent({ kind: 'show-user', userId: 'u2' });
    const seen: string[] = [];
    const first = renderHook(() => useIntent('show-user', (i) => seen.push(i.userId)));
    expect(seen).toEqual(['u2']);
    act(() => first.unmount());
    renderHook(() => useIntent('show-user', (i) => seen.push(i.userId)));
    expect(seen).toEqual(['u2']);
  });

  it('stops handing requests to a view that unmounted, and drops a cleared one', () => {
    const seen: Intent[] = [];
    const view = renderHook(() => useIntent('create-group', (i) => seen.push(i)));
    // Unmounting runs effect clean-ups when it is flushed.
    act(() => view.unmount());
    requestIntent({ kind: 'create-group' });
    clearPendingIntent();
    renderHook(() => useIntent('create-group', (i) => seen.push(i)));
    expect(seen).toEqual([]);
  });

  it('calls the latest handler the view rendered with', () => {
    const seen: string[] = [];
    const { rerender } = renderHook(({ tag }: { tag: string }) => useIntent('export-activity', () => seen.push(tag)), {
      initialProps: { tag: 'first' },
    });
    rerender({ tag: 'second' });
    requestIntent({ kind: 'export-activity' });
    expect(seen).toEqual(['second']);
  });
});
