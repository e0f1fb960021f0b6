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
 * Every person's rows, built a slice at a time with a yield between slices, so the page keeps
 * drawing (and its progress bar moves) while an organisation of a hundred thousand is written.
 */
export async function everyoneRows<U>(
  people: readonly U[],
  rowsOf: (person: U) => EveryoneRow[],
  onProgress: (done: number, total: number) => void,
  signal: AbortSignal,
  yieldToPage: () => Promise<void> = () => new Promise((r) => setTimeout(r, 0)),
): Promise<EveryoneRow[]> {
  const out: EveryoneRow[] = [];
  for (let start = 0; start < people.length; start += EXPORT_SLICE) {
    if (signal.aborted) throw new Error('export cancelled');
    const end = Math.min(people.length, start + EXPORT_SLICE);
    for (let i = start; i < end; i += 1) for (const row of rowsOf(people[i])) out.push(row);
    onProgress(end, people.length);
    await yieldToPage();
  }
  return out;
}
