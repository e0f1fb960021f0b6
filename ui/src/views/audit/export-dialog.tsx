// "Export…" in Activity: pick a format, read every event of the filter, save the file.
import { useEffect, useRef, useState } from 'preact/hooks';
import { AdminApi } from '../../api';
import { Dialog, DialogActions } from '../../shared/dialog';
import { saveTextFile } from '../../shared/save-file';
import { notify } from '../../shared/toast';
import { ErrorBox, Hint } from '../../shared/ui';
import type { AuditContinuity, AuditEvent } from '../../types';
import { EVENT_LABELS } from './audit-query';
import {
  ExportCancelled,
  type ExportFormat,
  collectEvents,
  exportFileName,
  exportText,
  type SealOptions,
  sealInBatches,
} from './audit-export';
import { ContinuityReport } from './continuity-report';

const TYPES: Record<ExportFormat, string> = {
  csv: 'text/csv;charset=utf-8',
  jsonl: 'application/x-ndjson',
  chain: 'application/x-ndjson',
};

const FORMATS: { value: ExportFormat; label: string }[] = [
  { value: 'csv', label: 'CSV (spreadsheets)' },
  { value: 'jsonl', label: 'JSON Lines (one event per line, as the server sent it)' },
  {
    value: 'chain',
    label: 'JSON Lines with integrity chain (oldest first; check with “quillet-admin verify-audit FILE”)',
  },
];

// The file's text; a chained export is made by the back end, which also compares it with the
// last full export of the organisation.
async function fileText(
  format: ExportFormat,
  events: AuditEvent[],
  filter: string,
  signal: AbortSignal,
  options: SealOptions,
) {
  if (format !== 'chain') return { text: exportText(format, events), sealed: null };
  return sealInBatches(AdminApi.sealAuditExport, events, filter, signal, options);
}

// What the dialog stops to show once the file is saved.
const REPORTED: AuditContinuity['status'][] = ['differs', 'unreadable', 'unmatched'];

export function ExportDialog({
  filter,
  organisationName = '',
  onClose,
}: {
  filter: string;
  organisationName?: string;
  onClose: () => void;
}) {
  const [format, setFormat] = useState<ExportFormat>('csv');
  const [phase, setPhase] = useState<'choose' | 'reading' | 'saving' | 'report'>('choose');
  const [report, setReport] = useState<AuditContinuity | null>(null);
  const [loaded, setLoaded] = useState(0);
  const [error, setError] = useState('');
  const [accept, setAccept] = useState(false);
  const abort = useRef<AbortController | null>(null);
  const closeRef = useRef(onClose);
  closeRef.current = onClose;

  // Closing the dialog (or leaving the tab) stops the reading.
  useEffect(() => () => abort.current?.abort(), []);

  const cancel = () => {
    abort.current?.abort();
    closeRef.current();
  };

  const run = async (acceptDifferences = false) => {
    const controller = new AbortController();
    abort.current = controller;
    setError('');
    setAccept(false);
    setLoaded(0);
    setPhase('reading');
    try {
      const events = await collectEvents(AdminApi.listAudit, filter, setLoaded, controller.signal);
      setPhase('saving');
      const { text, sealed } = await fileText(format, events, filter, controller.signal, {
        organisationName,
        acceptDifferences,
      });
      if (controller.signal.aborted) return;
      const outcome = await saveTextFile(exportFileName(format, new Date()), text, TYPES[format]);
      if (controller.signal.aborted) return;
      const count = `${events.length} event${events.length === 1 ? '' : 's'}`;
      if (outcome.kind === 'saved') notify(`Exported ${count} to ${outcome.name}`);
      else if (outcome.kind === 'downloaded') notify(`Downloaded ${outcome.name} (${count})`);
      // Only a full export that was written becomes the one the next is compared with, and one
      // that found differences only once they were accepted.
      const found = sealed?.continuity;
      const baseline = found?.status !== 'differs' || found.accepted === true;
      if (sealed && !filter && outcome.kind !== 'cancelled' && baseline) {
        await AdminApi.commitAuditCheckpoint(sealed.head).catch((e: unknown) =>
          notify(e instanceof Error ? e.message : String(e), 'error'),
        );
      }
      if (outcome.kind !== 'cancelled' && found && REPORTED.includes(found.status)) {
        setReport(found);
        setPhase('report');
        return;
      }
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
          {FORMATS.map((f) => (
            <label class="check" key={f.value}>
              <input
                type="radio"
                name="export-format"
                value={f.value}
                checked={format === f.value}
                onChange={() => setFormat(f.value)}
              />
              {f.label}
            </label>
          ))}
        </fieldset>
      ) : phase === 'report' && report ? (
        <>
          <ContinuityReport continuity={report} />
          {report.status === 'differs' && !report.accepted && (
            <label class="check">
              <input type="checkbox" checked={accept} onChange={(e) => setAccept(e.currentTarget.checked)} />
              accept these differences as the new baseline
            </label>
          )}
        </>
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
          {phase === 'report' ? 'Done' : 'Cancel'}
        </button>
        {phase === 'choose' && (
          <button class="btn primary" onClick={() => void run()}>
            Export
          </button>
        )}
        {phase === 'report' && report?.status === 'differs' && !report.accepted && (
          <button class="btn primary" disabled={!accept} onClick={() => void run(true)}>
            Export again
          </button>
        )}
      </DialogActions>
    </Dialog>
  );
}
