// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { AdminApi, callCommand } from './api';
import { COMMAND_KEYS } from './generated/page-contract';

afterEach(() => {
  delete window.__quillet;
  vi.unstubAllGlobals();
  window.history.replaceState(null, '', '/');
  window.sessionStorage.clear();
});

function stubFetch(status: number, body: string) {
  const fetchMock = vi.fn(() => Promise.resolve(new Response(body, { status })));
  vi.stubGlobal('fetch', fetchMock);
  return fetchMock;
}

describe('callCommand', () => {
  it('uses the window bridge when there is one', async () => {
    const invoke = vi.fn(() => Promise.resolve({ signedIn: false }));
    window.__quillet = { invoke };
    const fetchMock = stubFetch(200, '{"ok":1}');
    await expect(callCommand('admin_status')).resolves.toEqual({ signedIn: false });
    expect(invoke).toHaveBeenCalledWith('admin_status', {});
    expect(fetchMock).not.toHaveBeenCalled();
    window.__quillet = { invoke: () => Promise.reject('not signed in') };
    await expect(callCommand('list_users')).rejects.toThrow('not signed in');
  });

  it('posts to /ipc with the token of the page address', async () => {
    window.history.replaceState(null, '', '/?token=abc123');
    const fetchMock = stubFetch(200, '{"ok":"t9"}');
    await expect(AdminApi.createTenant('Ops', null)).resolves.toBe('t9');
    const [url, init] = fetchMock.mock.calls[0] as unknown as [string, RequestInit];
    expect(url).toBe('/ipc/create_tenant');
    expect(init.method).toBe('POST');
    expect((init.headers as Record<string, string>)['X-Quillet-Token']).toBe('abc123');
    expect(JSON.parse(init.body as string)).toEqual({ name: 'Ops', parentId: null });
  });

  it('moves the token out of the address and keeps it for the tab, across a reload', async () => {
    window.history.replaceState(null, '', '/?view=users&token=first-token#top');
    const fetchMock = stubFetch(200, '{"ok":null}');
    const sentToken = (i: number) =>
      ((fetchMock.mock.calls[i] as unknown as [string, RequestInit])[1].headers as Record<string, string>)[
        'X-Quillet-Token'
      ];
    await callCommand('admin_status');
    expect(window.location.href).toBe('http://localhost:3000/?view=users#top');
    expect(window.sessionStorage.getItem('quillet-console-token')).toBe('first-token');
    await callCommand('admin_status');
    // A reload starts the page's script afresh with only the tab's storage to go on.
    vi.resetModules();
    const reloaded = await import('./api');
    await reloaded.callCommand('admin_status');
    // A new address token replaces the kept one.
    window.history.replaceState(null, '', '/?token=second-token');
    reloaded.moveTokenOutOfAddress();
    expect(window.location.search).toBe('');
    await reloaded.callCommand('admin_status');
    expect([0, 1, 2, 3].map(sentToken)).toEqual(['first-token', 'first-token', 'first-token', 'second-token']);
  });

  it.each([
    [200, '{"err":"invalid email or master password"}', 'invalid email or master password'],
    [403, 'forbidden', 'the console answered 403: forbidden'],
    [200, 'not json', 'the console sent an unreadable answer'],
  ])('rejects a %i %s answer with a readable text', async (status, body, text) => {
    stubFetch(status, body);
    await expect(callCommand('admin_status')).rejects.toThrow(text);
  });

  it('resolves null for acts', async () => {
    stubFetch(200, '{"ok":null}');
    await expect(AdminApi.setUserActive('u1', false)).resolves.toBeNull();
  });
});

describe('AdminApi', () => {
  // The types check each entry's name and arguments against the table; this checks what they
  // leave open: that an entry calls its own command and sends the keys in the table's order.
  it.each(Object.entries(COMMAND_KEYS))(
    '%s is sent by its entry with its keys in the table order',
    async (name, keys) => {
      const invoke = vi.fn((..._: unknown[]) => Promise.resolve(null));
      window.__quillet = { invoke };
      const entry = name.replace(/_(\w)/g, (_, letter: string) => letter.toUpperCase());
      const send = (AdminApi as unknown as Record<string, (...values: unknown[]) => Promise<unknown>>)[entry];
      expect(send).toBeTypeOf('function');
      await send(...keys.map((key) => `value of ${key}`));
      expect(invoke).toHaveBeenCalledTimes(1);
      const [sent, args] = invoke.mock.calls[0] as [string, Record<string, unknown>];
      expect(sent).toBe(name);
      expect(Object.keys(args)).toEqual(keys);
      expect(Object.values(args)).toEqual(keys.map((key) => `value of ${key}`));
    },
  );

  it('has no entry beyond the table', () => {
    expect(Object.keys(AdminApi)).toHaveLength(Object.keys(COMMAND_KEYS).length);
  });
});
