// "Export CSV" and "Export JSON" beside a table of the Access view.
import { saveTextFile } from '../../shared/save-file';
import { errorText } from '../../shared/errors';
import { notify } from '../../shared/toast';
import { accessFileName, rowsCsv, rowsJson, type ExportColumn } from './access-export';

export interface ExportButtonsProps<T> {
  /** Names the file and the buttons: "Finance", "amy@acme.test", "rotate amy@acme.test". */
  subject: string;
  about: Record<string, unknown>;
  columns: readonly ExportColumn<T>[];
  rows: () => readonly T[];
}

export function ExportButtons<T>({ subject, about, columns, rows }: ExportButtonsProps<T>) {
  const save = async (ext: 'csv' | 'json') => {
    const now = new Date();
    const text = ext === 'csv' ? rowsCsv(columns, rows()) : rowsJson(about, columns, rows(), now);
    try {
      const out = await saveTextFile(
        accessFileName(subject, ext, now),
        text,
        ext === 'csv' ? 'text/csv;charset=utf-8' : 'application/json',
      );
      if (out.kind !== 'cancelled') notify(`Saved ${out.name}`);
    } catch (e) {
      notify(errorText(e), 'error');
    }
  };
  return (
    <span class="access-export">
      <button type="button" class="btn small" aria-label={`Export ${subject} as CSV`} onClick={() => void save('csv')}>
        CSV
      </button>
      <button
        type="button"
        class="btn small"
        aria-label={`Export ${subject} as JSON`}
        onClick={() => void save('json')}
      >
        JSON
      </button>
    </span>
  );
}
