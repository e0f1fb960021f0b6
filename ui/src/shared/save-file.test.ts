// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { HOST_SAVE_LIMIT, forgetHost, saveTextFile } from './save-file';

describe('saving through the window', () => {
  afterEach(() => {
    delete window.__quillet;
    forgetHost();
  });

  it('sends the name and text, and refuses a file the window cannot take in one call', async () => {
    const invoke = vi.fn((name: string) =>
      Promise.resolve(name === 'host_capabilities' ? { saveFile: true } : { saved: true, name: 'x.csv' }),
    );
    window.__quillet = { invoke };
    await expect(saveTextFile('a.csv', 'q"1', 'text/csv')).resolves.toEqual({ kind: 'saved', name: 'x.csv' });
    expect(invoke.mock.calls).toEqual([
      ['host_capabilities', {}],
      ['host_save_file', { suggestedName: 'a.csv', text: 'q"1' }],
    ]);

    // Quotes double in the call's JSON: a text under the limit can still be too large.
    const quotes = '"'.repeat(Math.ceil(HOST_SAVE_LIMIT / 2) + 10);
    await expect(saveTextFile('b.csv', quotes, 'text/csv')).rejects.toThrow(
      'the file is too large to save from the window (16.0 MiB, at most 16 MiB)',
    );
    expect(invoke).toHaveBeenCalledTimes(2);
  });
});
