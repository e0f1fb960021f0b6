// The Access view's tables as files: CSV for spreadsheets, JSON with what the answer is about.
import { csvCell } from '../audit/audit-export';

export interface ExportColumn<T> {
  header: string;
  value: (row: T) => string | number | boolean | null;
}

/** One record's CSV line, without its line end. */
export function csvLine<T>(columns: readonly ExportColumn<T>[], row: T): string {
  return columns.map((c) => csvCell(c.value(row))).join(',');
}

/** The header line of `columns`. */
export function csvHeader<T>(columns: readonly ExportColumn<T>[]): string {
  return columns.map((c) => csvCell(c.header)).join(',');
}

/** A header row and one row per record, every field quoted, CRLF line ends. */
export function rowsCsv<T>(columns: readonly ExportColumn<T>[], rows: readonly T[]): string {
  return csvFromLines(
    csvHeader(columns),
    rows.map((r) => csvLine(columns, r)),
  );
}

export function csvFromLines(header: string, lines: readonly string[]): string {
  return [header, ...lines].join('\r\n') + '\r\n';
}

/** One record's JSON object, keyed by the column headers. */
export function jsonRow<T>(columns: readonly ExportColumn<T>[], row: T): Record<string, unknown> {
  return Object.fromEntries(columns.map((c) => [c.header, c.value(row)]));
}

/** `{"subject": …, "exportedAt": …, "rows": [...]}`, each row keyed by the column headers. */
export function rowsJson<T>(
  subject: Record<string, unknown>,
  columns: readonly ExportColumn<T>[],
  rows: readonly T[],
  now: Date,
): string {
  return jsonFromRows(
    subject,
    rows.map((r) => JSON.stringify(jsonRow(columns, r))),
    now,
  );
}

/** The JSON file from rows already written as JSON text each. */
export function jsonFromRows(subject: Record<string, unknown>, rows: readonly string[], now: Date): string {
  const head = JSON.stringify({ subject, exportedAt: now.toISOString() });
  return `${head.slice(0, -1)},"rows":[\n${rows.join(',\n')}\n]}\n`;
}

/** "access-finance-2027-01-04.csv": the subject made safe for a file name, the local day. */
export function accessFileName(subject: string, ext: 'csv' | 'json', now: Date): string {
  const pad = (n: number) => String(n).padStart(2, '0');
  const day = `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`;
  const safe =
    subject
      .toLowerCase()
      .replace(/[^a-z0-9@.]+/g, '-')
      .replace(/^-+|-+$/g, '') || 'export';
  return `access-${safe}-${day}.${ext}`;
}

/** One person's access to one folder (or to none), a row of the organisation-wide export. */
export interface EveryoneRow {
  person: string;
  userId: string;
  role: string;
  active: boolean;
  folder: string | null;
  folderRole: string | null;
  keyCopy: string | null;
  lastUse: string | null;
}

export const EVERYONE_COLUMNS: ExportColumn<EveryoneRow>[] = [
  { header: 'person', value: (r) => r.person },
  { header: 'userId', value: (r) => r.userId },
  { header: 'role', value: (r) => r.role },
  { header: 'active', value: (r) => r.active },
  { header: 'folder', value: (r) => r.folder },
  { header: 'folderRole', value: (r) => r.folderRole },
  { header: 'keyCopy', value: (r) => r.keyCopy },
  { header: 'lastUse', value: (r) => r.lastUse },
];

/** People a slice between two yields to the page: a few milliseconds of work each. */
export const EXPORT_SLICE = 2000;

/**
 * Every person's rows (or their lines of text), made a slice at a time with a yield between
 * slices, so the page keeps drawing (and its progress bar moves) while an organisation of a
 * hundred thousand is written.
 */
export async function everyoneRows<U, R>(
  people: readonly U[],
  rowsOf: (person: U) => R[],
  onProgress: (done: number, total: number) => void,
  signal: AbortSignal,
  yieldToPage: () => Promise<void> = () => new Promise((r) => setTimeout(r, 0)),
): Promise<R[]> {
  const out: R[] = [];
  for (let start = 0; start < people.length; start += EXPORT_SLICE) {
    if (signal.aborted) throw new Error('export cancelled');
    const end = Math.min(people.length, start + EXPORT_SLICE);
    for (let i = start; i < end; i += 1) for (const row of rowsOf(people[i])) out.push(row);
    onProgress(end, people.length);
    await yieldToPage();
  }
  return out;
}
