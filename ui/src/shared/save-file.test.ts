// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { HOST_SAVE_PIECE, forgetHost, saveTextFile } from './save-file';

describe('saving through the window', () => {
  afterEach(() => {
    delete window.__quillet;
    forgetHost();
  });

  it('sends the name and text in one call when it fits', async () => {
    const invoke = vi.fn((name: string) =>
      Promise.resolve(name === 'host_capabilities' ? { saveFile: true } : { saved: true, name: 'x.csv' }),
    );
    window.__quillet = { invoke };
    await expect(saveTextFile('a.csv', 'q"1', 'text/csv')).resolves.toEqual({ kind: 'saved', name: 'x.csv' });
    expect(invoke.mock.calls).toEqual([
      ['host_capabilities', {}],
      ['host_save_file', { suggestedName: 'a.csv', text: 'q"1' }],
    ]);
  });

  it('sends a file over one call in pieces below the cap, never splitting a character', async () => {
    const calls: Record<string, unknown>[] = [];
    const invoke = vi.fn((name: string, args: Record<string, unknown>): Promise<unknown> => {
      if (name === 'host_capabilities') return Promise.resolve({ saveFile: true });
      calls.push(args);
      return Promise.resolve(args.more ? { received: args.piece } : { saved: true, name: 'big.jsonl' });
    });
    window.__quillet = { invoke };
    // Quotes double and control characters grow six-fold in the call's JSON.
    const text = '"'.repeat(HOST_SAVE_PIECE - 1) + '🔑' + '\u0001'.repeat(HOST_SAVE_PIECE) + 'end';
    await expect(saveTextFile('big.jsonl', text, 'application/x-ndjson')).resolves.toEqual({
      kind: 'saved',
      name: 'big.jsonl',
    });
    expect(calls.map((c) => [c.piece, c.more, c.suggestedName])).toEqual([
      [0, true, 'big.jsonl'],
      [1, true, 'big.jsonl'],
      [2, undefined, 'big.jsonl'],
    ]);
    expect(calls.map((c) => c.text).join('')).toBe(text);
    expect((calls[0].text as string).endsWith('"')).toBe(true); // the key stays whole
    for (const c of calls) {
      expect(new TextEncoder().encode(JSON.stringify(c)).length).toBeLessThan(16 << 20);
    }

    // A piece the window did not take stops the save.
    invoke.mockImplementation((name: string) =>
      Promise.resolve(name === 'host_capabilities' ? { saveFile: true } : { received: 7 }),
    );
    await expect(saveTextFile('big.jsonl', text, 'application/x-ndjson')).rejects.toThrow(
      'the window did not take a piece of the file',
    );
  });
});
