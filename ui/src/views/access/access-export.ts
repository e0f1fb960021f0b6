// The Access view's tables as files: CSV for spreadsheets, JSON with what the answer is about.
import { csvCell } from '../audit/audit-export';

export interface ExportColumn<T> {
  header: string;
  value: (row: T) => string | number | boolean | null;
}

/** A header row and one row per record, every field quoted, CRLF line ends. */
export function rowsCsv<T>(columns: readonly ExportColumn<T>[], rows: readonly T[]): string {
  const lines = [columns.map((c) => csvCell(c.header)).join(',')];
  for (const r of rows) lines.push(columns.map((c) => csvCell(c.value(r))).join(','));
  return lines.join('\r\n') + '\r\n';
}

/** `{"subject": …, "exportedAt": …, "rows": [...]}`, each row keyed by the column headers. */
export function rowsJson<T>(
  subject: Record<string, unknown>,
  columns: readonly ExportColumn<T>[],
  rows: readonly T[],
  now: Date,
): string {
  const out = rows.map((r) => Object.fromEntries(columns.map((c) => [c.header, c.value(r)])));
  return JSON.stringify({ subject, exportedAt: now.toISOString(), rows: out }, null, 2) + '\n';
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
