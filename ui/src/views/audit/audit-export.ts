// Writing the audit log out as a file: every event of a filter, read a page at a time.
import type { AdminApi } from '../../api';
import { MAX_CALL_BYTES } from '../../generated/page-contract';
import type { AuditEvent, SealedAuditBatch, SealedAuditExport } from '../../types';
import { AUDIT_PAGE_SIZE, auditQuery } from './audit-query';

// "chain" is JSON Lines with an integrity chain, which the back end writes (audit-chain.ts).
export type ExportFormat = 'csv' | 'jsonl' | 'chain';

const EXTENSIONS: Record<ExportFormat, string> = { csv: 'csv', jsonl: 'jsonl', chain: 'chained.jsonl' };

export const CSV_COLUMNS = ['id', 'createdAt', 'actorEmail', 'action', 'targetName', 'detail', 'ip'] as const;

// A spreadsheet reads a cell starting with one of these as a formula. Tab and CR are on the
// list too: some programs strip them and then see the formula behind them.
const FORMULA_START = /^[=+\-@\t\r]/;

function cellText(value: unknown): string {
  if (value === null || value === undefined) return '';
  if (typeof value === 'string') return value;
  if (typeof value === 'number' || typeof value === 'boolean') return String(value);
  return JSON.stringify(value);
}

/** One field: quoted, quotes doubled, a would-be formula defused with a leading apostrophe. */
export function csvCell(value: unknown): string {
  let text = cellText(value);
  if (FORMULA_START.test(text)) text = `'${text}`;
  return `"${text.replace(/"/g, '""')}"`;
}

/** A header row and one row per event, every field quoted, CRLF line ends. */
export function toCsv(events: readonly AuditEvent[]): string {
  const rows = [CSV_COLUMNS.map(csvCell).join(',')];
  for (const e of events) {
    const record = e as unknown as Record<string, unknown>;
    rows.push(CSV_COLUMNS.map((c) => csvCell(record[c])).join(','));
  }
  return rows.join('\r\n') + '\r\n';
}

/** One event per line, each as the server sent it. */
export function toJsonLines(events: readonly AuditEvent[]): string {
  return events.map((e) => JSON.stringify(e) + '\n').join('');
}

export function exportText(format: 'csv' | 'jsonl', events: readonly AuditEvent[]): string {
  return format === 'csv' ? toCsv(events) : toJsonLines(events);
}

/** "activity-2026-12-14.csv" (or ".chained.jsonl"), dated by the local calendar day. */
export function exportFileName(format: ExportFormat, now: Date): string {
  const pad = (n: number) => String(n).padStart(2, '0');
  const day = `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`;
  return `activity-${day}.${EXTENSIONS[format]}`;
}

export class ExportCancelled extends Error {
  constructor() {
    super('export cancelled');
    this.name = 'ExportCancelled';
  }
}

/**
 * Reads every event of the filter, newest first, following "before" until a short page.
 * Stops with ExportCancelled as soon as the signal fires (a page already asked for is
 * dropped when it comes back).
 */
export async function collectEvents(
  listAudit: (query: string) => Promise<unknown>,
  filter: string,
  onProgress: (loaded: number) => void,
  signal: AbortSignal,
): Promise<AuditEvent[]> {
  const events: AuditEvent[] = [];
  let before: string | undefined;
  for (;;) {
    if (signal.aborted) throw new ExportCancelled();
    const page = await listAudit(auditQuery(filter, before));
    if (signal.aborted) throw new ExportCancelled();
    if (!Array.isArray(page)) throw new Error('the server sent an unreadable page of events');
    events.push(...(page as AuditEvent[]));
    onProgress(events.length);
    if (page.length < AUDIT_PAGE_SIZE) return events;
    const last = (page[page.length - 1] as Partial<AuditEvent> | null)?.createdAt;
    // Without a new, earlier time the next page would be this one again, for ever.
    if (typeof last !== 'string' || last === '' || last === before) {
      throw new Error('the server sent a page without a usable time; export stopped');
    }
    before = last;
  }
}

// Each call is capped at MAX_CALL_BYTES, far below a whole log: a chained export is sealed in
// batches of at most this much event text, leaving room for the call's own framing.
export const SEAL_BATCH_BYTES = MAX_CALL_BYTES / 2;

const encoder = new TextEncoder();

/**
 * [start, end) slices of the newest-first `events`, oldest slice first (the chain runs from the
 * oldest event), each at most SEAL_BATCH_BYTES of JSON unless one event alone is larger.
 */
export function sealBatches(events: readonly AuditEvent[], limit = SEAL_BATCH_BYTES): [number, number][] {
  const batches: [number, number][] = [];
  let end = events.length;
  let bytes = 2; // the brackets
  for (let i = events.length - 1; i >= 0; i--) {
    const size = encoder.encode(JSON.stringify(events[i])).length + 1;
    if (i < end - 1 && bytes + size > limit) {
      batches.push([i + 1, end]);
      end = i + 1;
      bytes = 2;
    }
    bytes += size;
  }
  if (end > 0 || batches.length === 0) batches.push([0, end]);
  return batches;
}

export type SealCall = (typeof AdminApi)['sealAuditExport'];

/** The organisation as the page shows it, and whether found differences become the baseline. */
export interface SealOptions {
  organisationName?: string;
  acceptDifferences?: boolean;
}

/** Seals the events batch by batch; the back end carries the chain from one to the next. */
export async function sealInBatches(
  seal: SealCall,
  events: readonly AuditEvent[],
  filter: string,
  signal: AbortSignal,
  options: SealOptions = {},
): Promise<{ text: string; sealed: SealedAuditExport }> {
  const batches = sealBatches(events);
  const pieces: string[] = [];
  let after: string | null = null;
  for (let b = 0; b < batches.length; b++) {
    const [start, end] = batches[b];
    const last = b === batches.length - 1;
    const answer = await seal(
      events.slice(start, end),
      filter,
      after,
      last ? null : true,
      // Read with the last batch only, where the back end compares and records.
      last ? options.organisationName || null : null,
      last && options.acceptDifferences ? true : null,
    );
    if (signal.aborted) throw new ExportCancelled();
    if (!answer || typeof answer.text !== 'string') throw new Error('the back end sent an unreadable batch');
    pieces.push(answer.text);
    if (last) return { text: pieces.join(''), sealed: answer as SealedAuditExport };
    const next = (answer as SealedAuditBatch).next;
    if (typeof next !== 'string') throw new Error('the back end sent an unreadable batch');
    after = next;
  }
  throw new Error('unreachable');
}
