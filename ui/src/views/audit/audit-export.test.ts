import { describe, expect, it, vi } from 'vitest';
import type { AuditEvent } from '../../types';
import { CALL_LIMIT } from '../../api';
import {
  ExportCancelled,
  SEAL_BATCH_BYTES,
  type SealCall,
  collectEvents,
  csvCell,
  exportFileName,
  sealBatches,
  sealInBatches,
  toCsv,
  toJsonLines,
} from './audit-export';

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

describe('sealing a chained export in batches', () => {
  // Newest first, as read: e{n-1} … e0, about 200 bytes each.
  const log = (n: number): AuditEvent[] =>
    Array.from({ length: n }, (_, i) => {
      const k = n - 1 - i;
      return {
        id: `e${k}`,
        createdAt: new Date(Date.UTC(2026, 0, 1) + k * 1000).toISOString(),
        actorEmail: 'ana@acme.test',
        action: 'user.login',
        targetName: `Payroll ${k} ${'x'.repeat(k % 50)}`,
        detail: 'Zoë 東京 🔑',
        ip: '10.0.0.7',
      } as AuditEvent;
    });
  const callBytes = (args: Record<string, unknown>) => new TextEncoder().encode(JSON.stringify(args)).length;

  it('splits a large export below the call cap, oldest batch first, each newest first', async () => {
    const events = log(12_000); // over 2 MiB of events
    expect(callBytes({ events })).toBeGreaterThan(2 * CALL_LIMIT);
    const sent: Parameters<SealCall>[] = [];
    const seal: SealCall = (batch, filter, after, more, organisationName, accept) => {
      sent.push([batch, filter, after, more, organisationName, accept]);
      const n = sent.length;
      const text = batch
        .slice()
        .reverse()
        .map((e) => `${e.id}\n`)
        .join('');
      return Promise.resolve(
        more
          ? { text, count: n, next: `t.${n}` }
          : { text: `${text}summary\n`, count: n, head: 'h', continuity: null as never },
      );
    };
    const { text, sealed } = await sealInBatches(seal, events, '', new AbortController().signal, {
      organisationName: 'Acme',
      acceptDifferences: true,
    });

    expect(sent.length).toBeGreaterThan(4);
    for (const [i, [batch, filter, after, more, organisationName, accept]] of sent.entries()) {
      // The organisation and the acceptance go with the last batch, which is compared.
      const last = i === sent.length - 1;
      expect([organisationName, accept]).toEqual(last ? ['Acme', true] : [null, null]);
      // The whole call, as the window or the browser console reads it, stays below the cap.
      expect(callBytes({ events: batch, filter, after, more })).toBeLessThanOrEqual(SEAL_BATCH_BYTES + 100);
      expect(SEAL_BATCH_BYTES + 100).toBeLessThan(CALL_LIMIT);
      expect(after).toBe(i === 0 ? null : `t.${i}`);
      expect(more).toBe(i === sent.length - 1 ? null : true);
      expect(filter).toBe('');
    }
    // Every event once, in order: oldest batch first, each batch newest first as read.
    const ids = sent.flatMap(([batch]) =>
      batch
        .slice()
        .reverse()
        .map((e) => e.id),
    );
    expect(ids).toEqual(events.map((e) => e.id).reverse());
    expect(text).toBe(ids.map((id) => `${id}\n`).join('') + 'summary\n');
    expect(sealed.head).toBe('h');
  });

  it('sends a small export (or none) in one call, as before', async () => {
    expect(sealBatches(log(3))).toEqual([[0, 3]]);
    expect(sealBatches([])).toEqual([[0, 0]]);
    // An event larger than a batch goes alone.
    expect(sealBatches(log(4), 300)).toEqual([
      [3, 4],
      [2, 3],
      [1, 2],
      [0, 1],
    ]);
    const seal = vi.fn<SealCall>(() =>
      Promise.resolve({ text: 's\n', count: 0, head: 'h', continuity: null as never }),
    );
    await sealInBatches(seal, [], 'user.login', new AbortController().signal);
    expect(seal.mock.calls).toEqual([[[], 'user.login', null, null, null, null]]);
  });

  it('stops at a refused batch or a cancel, and at an answer without a token', async () => {
    const events = log(6_000);
    const refused = vi.fn<SealCall>(() => Promise.reject(new Error('batch out of order')));
    await expect(sealInBatches(refused, events, '', new AbortController().signal)).rejects.toThrow(
      'batch out of order',
    );
    expect(refused).toHaveBeenCalledTimes(1);

    const controller = new AbortController();
    const cancelled = vi.fn<SealCall>(() => {
      controller.abort();
      return Promise.resolve({ text: 'x', count: 1, next: 't.1' });
    });
    await expect(sealInBatches(cancelled, events, '', controller.signal)).rejects.toBeInstanceOf(ExportCancelled);
    expect(cancelled).toHaveBeenCalledTimes(1);

    const tokenless = vi.fn<SealCall>(() => Promise.resolve({ text: 'x', count: 1 } as never));
    await expect(sealInBatches(tokenless, events, '', new AbortController().signal)).rejects.toThrow(
      'the back end sent an unreadable batch',
    );
  });
});
