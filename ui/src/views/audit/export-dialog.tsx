// "Export…" in Activity: pick a format, read every event of the filter, save the file.
import { useEffect, useRef, useState } from 'preact/hooks';
import { AdminApi } from '../../api';
import { Dialog, DialogActions } from '../../shared/dialog';
import { saveTextFile } from '../../shared/save-file';
import { notify } from '../../shared/toast';
import { ErrorBox, Hint } from '../../shared/ui';
import { EVENT_LABELS } from './audit-query';
import { ExportCancelled, type ExportFormat, collectEvents, exportFileName, exportText } from './audit-export';

const TYPES: Record<ExportFormat, string> = { csv: 'text/csv;charset=utf-8', jsonl: 'application/x-ndjson' };

export function ExportDialog({ filter, onClose }: { filter: string; onClose: () => void }) {
  const [format, setFormat] = useState<ExportFormat>('csv');
  const [phase, setPhase] = useState<'choose' | 'reading' | 'saving'>('choose');
  const [loaded, setLoaded] = useState(0);
  const [error, setError] = useState('');
  const abort = useRef<AbortController | null>(null);
  const closeRef = useRef(onClose);
  closeRef.current = onClose;

  // Closing the dialog (or leaving the tab) stops the reading.
  useEffect(() => () => abort.current?.abort(), []);

  const cancel = () => {
    abort.current?.abort();
    closeRef.current();
  };

  const run = async () => {
    const controller = new AbortController();
    abort.current = controller;
    setError('');
    setLoaded(0);
    setPhase('reading');
    try {
      const events = await collectEvents(AdminApi.listAudit, filter, setLoaded, controller.signal);
      setPhase('saving');
      const outcome = await saveTextFile(exportFileName(format, new Date()), exportText(format, events), TYPES[format]);
      if (controller.signal.aborted) return;
      const count = `${events.length} event${events.length === 1 ? '' : 's'}`;
      if (outcome.kind === 'saved') notify(`Exported ${count} to ${outcome.name}`);
      else if (outcome.kind === 'downloaded') notify(`Downloaded ${outcome.name} (${count})`);
      closeRef.current();
    } catch (e) {
      if (e instanceof ExportCancelled || controller.signal.aborted) return;
      setError(e instanceof Error ? e.message : String(e));
      setPhase('choose');
    }
  };

  const scope = filter ? `Every “${EVENT_LABELS[filter] ?? filter}” event` : 'Every event';
  return (
    <Dialog title="Export activity" onClose={cancel}>
      <Hint>{scope} of this organisation, newest first, read from the server a page at a time.</Hint>
      {phase === 'choose' ? (
        <fieldset class="export-formats">
          <legend class="field-label">Format</legend>
          <label class="check">
            <input
              type="radio"
              name="export-format"
              value="csv"
              checked={format === 'csv'}
              onChange={() => setFormat('csv')}
            />
            CSV (spreadsheets)
          </label>
          <label class="check">
            <input
              type="radio"
              name="export-format"
              value="jsonl"
              checked={format === 'jsonl'}
              onChange={() => setFormat('jsonl')}
            />
            JSON Lines (one event per line, as the server sent it)
          </label>
        </fieldset>
      ) : (
        <div class="export-progress">
          <progress aria-label="Export progress" />
          <span class="faint" role="status">
            {phase === 'reading' ? `${loaded} events read…` : `${loaded} events read; saving…`}
          </span>
        </div>
      )}
      {error && <ErrorBox>{error}</ErrorBox>}
      <DialogActions>
        <button class="btn ghost" onClick={cancel}>
          Cancel
        </button>
        {phase === 'choose' && (
          <button class="btn primary" onClick={() => void run()}>
            Export
          </button>
        )}
      </DialogActions>
    </Dialog>
  );
}
