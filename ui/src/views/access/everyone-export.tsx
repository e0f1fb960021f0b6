// The organisation-wide export: every person's access to every folder, written in slices with a
// progress bar so a large organisation never holds the page still.
import { useEffect, useRef, useState } from 'preact/hooks';
import { errorText } from '../../shared/errors';
import { saveTextFile } from '../../shared/save-file';
import { notify } from '../../shared/toast';
import type { User } from '../../types';
import { personFolders, type AccessIndex, type UseIndex } from './access-index';
import {
  EVERYONE_COLUMNS,
  accessFileName,
  csvFromLines,
  csvHeader,
  csvLine,
  everyoneRows,
  jsonFromRows,
  jsonRow,
  type EveryoneRow,
} from './access-export';

export interface EveryoneExportProps {
  index: AccessIndex;
  users: readonly User[];
  selfId: string;
  uses: UseIndex;
  organisation: string;
}

function rowsOf(index: AccessIndex, selfId: string, uses: UseIndex, u: User): EveryoneRow[] {
  const base = { person: u.email, userId: u.id, role: u.role, active: u.active };
  const folders = personFolders(index, u.id, selfId, uses);
  if (folders.length === 0) return [{ ...base, folder: null, folderRole: null, keyCopy: null, lastUse: null }];
  return folders.map((f) => ({
    ...base,
    folder: f.folder,
    folderRole: f.role,
    keyCopy: f.keyCopy,
    lastUse: f.lastUse,
  }));
}

export function EveryoneExport({ index, users, selfId, uses, organisation }: EveryoneExportProps) {
  const [done, setDone] = useState<number | null>(null);
  const abort = useRef<AbortController | null>(null);
  useEffect(() => () => abort.current?.abort(), []);

  const run = async (ext: 'csv' | 'json') => {
    const controller = new AbortController();
    abort.current = controller;
    setDone(0);
    try {
      // Each row is written as text within its slice, so only joining the lines is left after.
      const line = (r: EveryoneRow) =>
        ext === 'csv' ? csvLine(EVERYONE_COLUMNS, r) : JSON.stringify(jsonRow(EVERYONE_COLUMNS, r));
      const lines = await everyoneRows(
        users,
        (u) => rowsOf(index, selfId, uses, u).map(line),
        setDone,
        controller.signal,
      );
      const now = new Date();
      const text =
        ext === 'csv' ? csvFromLines(csvHeader(EVERYONE_COLUMNS), lines) : jsonFromRows({ organisation }, lines, now);
      const out = await saveTextFile(
        accessFileName(`everyone ${organisation}`, ext, now),
        text,
        ext === 'csv' ? 'text/csv;charset=utf-8' : 'application/json',
      );
      if (out.kind !== 'cancelled') notify(`Saved ${out.name}`);
    } catch (e) {
      if (!controller.signal.aborted) notify(errorText(e), 'error');
    } finally {
      if (abort.current === controller) setDone(null);
    }
  };

  return (
    <div class="access-everyone">
      <span>Everyone’s access in {organisation}:</span>
      {done === null ? (
        <>
          <button type="button" class="btn small" onClick={() => void run('csv')}>
            Export CSV
          </button>
          <button type="button" class="btn small" onClick={() => void run('json')}>
            Export JSON
          </button>
        </>
      ) : (
        <>
          <progress max={users.length} value={done} aria-label="Export progress" />
          <span aria-live="polite">
            {done} of {users.length} people
          </span>
          <button type="button" class="btn ghost small" onClick={() => abort.current?.abort()}>
            Cancel
          </button>
        </>
      )}
    </div>
  );
}
