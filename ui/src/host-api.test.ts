// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { HOST_CALLS } from './generated/page-contract';
import { hostApi } from './host-api';

afterEach(() => {
  delete window.__quillet;
});

describe('hostApi', () => {
  it('is there only in the window, and calls the host by its names', async () => {
    expect(hostApi()).toBeNull();
    const invoke = vi.fn((..._: unknown[]) => Promise.resolve({ saveFile: true }));
    window.__quillet = { invoke };
    const host = hostApi();
    await expect(host?.capabilities()).resolves.toEqual({ saveFile: true });
    await host?.saveFile({ suggestedName: 'a.csv', text: 'x', piece: 0, more: true });
    expect(invoke.mock.calls).toEqual([
      [HOST_CALLS.capabilities, {}],
      [HOST_CALLS.saveFile, { suggestedName: 'a.csv', text: 'x', piece: 0, more: true }],
    ]);
  });
});
