// Who was a member of the folder at a chosen time, worked back from the log, with what the log
// cannot tell and an export of the answer.
import { LabelledField } from '../../shared/labelled-field';
import { Table } from '../../shared/table';
import { Notice } from '../../shared/ui';
import type { Folder } from '../../types';
import { countOf } from '../text';
import { asOfNotes } from './as-of';
import { ExportButtons } from './export-buttons';
import { AS_OF_COLUMNS, AS_OF_EXPORT } from './folder-access-columns';
import type { MemberLog, MembersAsOfQuery } from './use-members-as-of';

export interface MembersAsOfProps {
  folder: Folder;
  folderId: string;
  /** The log's membership and folder events, or null while they are read. */
  log: MemberLog | null;
  query: MembersAsOfQuery;
}

export function MembersAsOf({ folder, folderId, log, query }: MembersAsOfProps) {
  const { asOf } = query;
  return (
    <>
      <div class="access-section-head">
        <h4>Members at a chosen time</h4>
      </div>
      <form
        class="access-asof"
        onSubmit={(e) => {
          e.preventDefault();
          query.show(folder, log);
        }}
      >
        <LabelledField
          label="As of (UTC)"
          id="access-asof"
          type="datetime-local"
          step={1}
          value={query.text}
          onValue={query.setText}
        />
        <button type="submit" class="btn" disabled={!log}>
          {log ? 'Show members then' : 'Reading the log…'}
        </button>
      </form>
      {query.error && (
        <p class="hint" role="alert">
          {query.error}
        </p>
      )}
      {asOf && (
        <div class="access-asof-answer" data-at={asOf.at}>
          <p>
            <strong>
              {countOf(asOf.answer.members.length, 'member')} at {asOf.at.replace('T', ' ').replace('.000Z', '')} UTC
            </strong>
            {asOf.answer.undone > 0 && <> ({countOf(asOf.answer.undone, 'later change')} undone)</>}
          </p>
          <Notice icon="shield">
            {asOfNotes(asOf.answer, folder.name).map((n) => (
              <p key={n}>{n}</p>
            ))}
          </Notice>
          {asOf.answer.members.length > 0 && (
            <>
              <div class="access-section-head">
                <ExportButtons
                  subject={`${folder.name} ${asOf.at.slice(0, 10)}`}
                  about={{ folder: folder.name, folderId, asOf: asOf.at, notes: asOfNotes(asOf.answer, folder.name) }}
                  columns={AS_OF_EXPORT}
                  rows={() => asOf.answer.members}
                />
              </div>
              <Table
                columns={AS_OF_COLUMNS}
                rows={asOf.answer.members}
                rowKey={(r) => r.email}
                sortName="access-asof"
              />
            </>
          )}
        </div>
      )}
    </>
  );
}
