import { describe, expect, it, vi } from 'vitest';
import type { AuditEvent } from '../../types';
import { ExportCancelled, collectEvents, csvCell, exportFileName, toCsv, toJsonLines } from './audit-export';

describe('CSV cells', () => {
  it.each([
    ['plain', '"plain"'],
    ['', '""'],
    [null, '""'],
    [undefined, '""'],
    ['say "hi"', '"say ""hi"""'],
    ['"', '""""'],
    ['a,b', '"a,b"'],
    ['line\r\nbreak', '"line\r\nbreak"'],
    ['lone\nLF', '"lone\nLF"'],
    ['=SUM(A1:A9)', `"'=SUM(A1:A9)"`],
    ['+1 555', `"'+1 555"`],
    ['-2+3', `"'-2+3"`],
    ['@cmd', `"'@cmd"`],
    ['=HYPERLINK("http://x")', `"'=HYPERLINK(""http://x"")"`],
    ['\t=1', `"'\t=1"`],
    ['\r=1', `"'\r=1"`],
    ['a=b', '"a=b"'],
    ['in-between', '"in-between"'],
    [' =lead space', '" =lead space"'],
    ['Zoë 東京 🔑', '"Zoë 東京 🔑"'],
    [42, '"42"'],
    [-7, `"'-7"`],
    [false, '"false"'],
    [{ a: 1 }, '"{""a"":1}"'],
  ])('%j becomes %s', (value, cell) => {
    expect(csvCell(value)).toBe(cell);
  });
});

const event = (id: string, extra: Partial<AuditEvent> = {}): AuditEvent => ({
  id,
  createdAt: '2026-12-14T06:01:02.123Z',
  actorEmail: 'ana@acme.test',
  action: 'user.login',
  targetName: 'Payroll',
  detail: '',
  ip: '10.0.0.7',
  ...extra,
});

describe('files', () => {
  it('writes a quoted header and CRLF rows, columns in a fixed order', () => {
    const text = toCsv([event('e1', { detail: 'a "b"\nc' }), event('e2', { actorEmail: '', targetName: '=cmd' })]);
    expect(text).toBe(
      '"id","createdAt","actorEmail","action","targetName","detail","ip"\r\n' +
        '"e1","2026-12-14T06:01:02.123Z","ana@acme.test","user.login","Payroll","a ""b""\nc","10.0.0.7"\r\n' +
        `"e2","2026-12-14T06:01:02.123Z","","user.login","'=cmd","","10.0.0.7"\r\n`,
    );
    expect(toCsv([])).toBe('"id","createdAt","actorEmail","action","targetName","detail","ip"\r\n');
  });

  it('writes JSON Lines with every field the server sent, one event a line', () => {
    const odd = { ...event('e1', { detail: 'two\nlines' }), extra: { nested: [1, null] } };
    const text = toJsonLines([odd, event('e2')]);
    const lines = text.split('\n');
    expect(lines).toHaveLength(3);
    expect(lines[2]).toBe('');
    expect(JSON.parse(lines[0])).toEqual(odd);
    expect(lines[0]).toBe(JSON.stringify(odd));
    expect(JSON.parse(lines[1])).toEqual(event('e2'));
    expect(toJsonLines([])).toBe('');
  });

  it('names the file by the day and the format', () => {
    expect(exportFileName('csv', new Date(2026, 11, 14, 23, 59))).toBe('activity-2026-12-14.csv');
    expect(exportFileName('jsonl', new Date(2026, 0, 2))).toBe('activity-2026-01-02.jsonl');
    expect(exportFileName('chain', new Date(2026, 0, 2))).toBe('activity-2026-01-02.chained.jsonl');
  });
});

describe('reading every page', () => {
  // Events newest first, one second apart, ending at second 0.
  const log = (n: number) =>
    Array.from({ length: n }, (_, i) =>
      event(`e${i}`, { createdAt: new Date(Date.UTC(2026, 0, 1) + (n - i) * 1000).toISOString() }),
    );

  // A server that honours "action", "before" and "limit" over the log.
  function fakeServer(all: AuditEvent[]) {
    return vi.fn((query: string) => {
      const params = new URLSearchParams(query.slice(1));
      const before = params.get('before');
      const action = params.get('action');
      const limit = Number(params.get('limit'));
      const rows = all.filter((e) => (!before || e.createdAt < before) && (!action || e.action === action));
      return Promise.resolve(rows.slice(0, limit));
    });
  }

  it.each([0, 1, 99, 100, 101, 250])('follows the pages of a %i-event log until a short page', async (n) => {
    const all = log(n);
    const list = fakeServer(all);
    const progress: number[] = [];
    const got = await collectEvents(list, '', (k) => progress.push(k), new AbortController().signal);
    expect(got).toEqual(all);
    const pages = Math.floor(n / 100) + 1;
    expect(list).toHaveBeenCalledTimes(pages);
    expect(list.mock.calls[0][0]).toBe('?limit=100');
    for (let p = 1; p < pages; p++) {
      const before = encodeURIComponent(all[p * 100 - 1].createdAt);
      expect(list.mock.calls[p][0]).toBe(`?before=${before}&limit=100`);
    }
    expect(progress).toEqual(Array.from({ length: pages }, (_, p) => Math.min(n, (p + 1) * 100)));
  });

  it('sends the filter with every page', async () => {
    const all = log(150).map((e, i) => (i % 3 ? e : { ...e, action: 'secret.copy' }));
    const list = fakeServer(all);
    const got = await collectEvents(list, 'secret.copy', () => {}, new AbortController().signal);
    expect(got).toEqual(all.filter((e) => e.action === 'secret.copy'));
    expect(list.mock.calls.map((c) => c[0])).toEqual(['?action=secret.copy&limit=100']);
  });

  it('stops when cancelled between pages and drops a page that comes back late', async () => {
    const all = log(300);
    const server = fakeServer(all);
    const controller = new AbortController();
    const list = vi.fn(async (query: string) => {
      const page = await server(query);
      if (list.mock.calls.length === 2) controller.abort(); // cancelled while the second page is on its way
      return page;
    });
    const progress: number[] = [];
    await expect(collectEvents(list, '', (k) => progress.push(k), controller.signal)).rejects.toBeInstanceOf(
      ExportCancelled,
    );
    expect(list).toHaveBeenCalledTimes(2);
    expect(progress).toEqual([100]);

    const before = vi.fn(() => Promise.resolve([]));
    const stopped = new AbortController();
    stopped.abort();
    await expect(collectEvents(before, '', () => {}, stopped.signal)).rejects.toBeInstanceOf(ExportCancelled);
    expect(before).not.toHaveBeenCalled();
  });

  it.each([
    ['a failed page', () => Promise.reject(new Error('server error: boom')), 'server error: boom'],
    [
      'an answer that is not a list',
      () => Promise.resolve({ events: [] }),
      'the server sent an unreadable page of events',
    ],
    [
      'a server that ignores "before"',
      () => Promise.resolve(log(100)),
      'the server sent a page without a usable time; export stopped',
    ],
    [
      'a full page whose last event has no time',
      () => Promise.resolve([...log(99), { ...event('x'), createdAt: undefined }]),
      'the server sent a page without a usable time; export stopped',
    ],
  ])('ends with an error on %s', async (_, answer, message) => {
    const list = vi.fn(answer as (q: string) => Promise<unknown>);
    await expect(collectEvents(list, '', () => {}, new AbortController().signal)).rejects.toThrow(message);
    expect(list.mock.calls.length).toBeLessThanOrEqual(2);
  });
});
