// The Access tab: who can open what, and why. By person or by folder, from the shared lists
// (indexed once per load) and the audit log's membership, reveal and copy events.
import { useEffect, useState } from 'preact/hooks';
import { useIntent } from '../../shared/intents';
import { Empty, Hint, Pane } from '../../shared/ui';
import type { Folder, Tenant, User } from '../../types';
import type { SharedLists } from '../registry';
import { accessIndex } from './access-index';
import { AccessModes, type AccessMode } from './access-modes';
import { FolderAccess } from './folder-access';
import { PersonAccess } from './person-access';
import { ReviewPanel } from './review-panel';
import { EveryoneExport } from './everyone-export';
import { SubjectPicker } from './subject-picker';
import { useAccessLog } from './use-access-log';
import './access.css';

type PickMode = Exclude<AccessMode, 'review'>;

export interface AccessViewProps {
  lists: SharedLists;
  activeTenant: string | null;
  selfId: string;
  selfEmail: string;
  refresh: () => void;
}

const userText = (u: User) => u.email;
const folderText = (f: Folder) => f.name;
const userId = (u: User) => u.id;
const folderId = (f: Folder) => f.id;
const PICKER_ID: Record<PickMode, string> = { person: 'access-pick-person', folder: 'access-pick-folder' };

function focusPicker(mode: PickMode): void {
  setTimeout(() => document.querySelector<HTMLInputElement>(`#${PICKER_ID[mode]} input`)?.focus(), 0);
}

export function AccessView({ lists, activeTenant, selfId, selfEmail, refresh }: AccessViewProps) {
  const [mode, setMode] = useState<AccessMode>('person');
  const [query, setQuery] = useState<Record<PickMode, string>>({ person: '', folder: '' });
  const [chosen, setChosen] = useState<Record<PickMode, string | null>>({ person: null, folder: null });
  const { log, logError, uses } = useAccessLog(activeTenant);
  // Another organisation: the person or folder picked was of the last one.
  useEffect(() => setChosen({ person: null, folder: null }), [activeTenant]);
  const index = accessIndex(lists);
  const tenant: Tenant | undefined = lists.tenants.find((t) => t.id === activeTenant);

  const open = (m: PickMode) => {
    setMode(m);
    focusPicker(m);
  };
  useIntent('access-person', () => open('person'));
  useIntent('access-folder', () => open('folder'));
  const [reviewFocus, setReviewFocus] = useState(0);
  useIntent('access-review', () => {
    setMode('review');
    setReviewFocus((n) => n + 1);
  });

  const current = mode === 'review' ? null : chosen[mode];
  const picker = <T,>(
    m: PickMode,
    items: readonly T[],
    text: (item: T) => string,
    idOf: (item: T) => string,
    label: string,
    placeholder: string,
  ) => (
    <SubjectPicker
      key={m}
      id={PICKER_ID[m]}
      label={label}
      placeholder={placeholder}
      items={items}
      text={text}
      idOf={idOf}
      chosen={chosen[m]}
      query={query[m]}
      onQuery={(q) => setQuery((s) => ({ ...s, [m]: q }))}
      onPick={(id) => setChosen((s) => ({ ...s, [m]: id }))}
    />
  );

  return (
    <Pane
      title="Access"
      controls={<AccessModes mode={mode} onMode={setMode} />}
      description="In this system access is keys: a person opens a shared folder because a copy of its key is sealed to them, and a recovery administrator can open every vault escrowed to them. Last uses, the rotate list and the members at a past time come from the audit log."
    >
      {mode === 'review' ? (
        <ReviewPanel
          tenant={tenant}
          folders={lists.folders}
          users={lists.users}
          selfEmail={selfEmail}
          refresh={refresh}
          focusRequest={reviewFocus}
        />
      ) : mode === 'person' ? (
        picker('person', lists.users, userText, userId, 'Find a person', 'Search email…')
      ) : (
        picker('folder', lists.folders, folderText, folderId, 'Find a folder', 'Search folders…')
      )}
      {mode === 'person' && (
        <EveryoneExport
          index={index}
          users={lists.users}
          selfId={selfId}
          uses={uses}
          organisation={tenant?.name ?? 'this organisation'}
        />
      )}
      {logError && (
        <Hint>The audit log could not be read: last uses, the rotate list and past members are not shown.</Hint>
      )}
      {!log && !logError && <Hint>Reading the audit log…</Hint>}
      {log?.members.capped && (
        <Hint>The log is longer than the console reads at once; the oldest events were not read.</Hint>
      )}
      {mode === 'review' ? null : current === null ? (
        <Empty>
          {mode === 'person'
            ? 'Search for a person to see their access.'
            : 'Search for a folder to see who can open it.'}
        </Empty>
      ) : mode === 'person' ? (
        <PersonAccess
          index={index}
          userId={current}
          selfId={selfId}
          tenant={tenant}
          uses={uses}
          useEvents={log?.uses ?? []}
        />
      ) : (
        <FolderAccess index={index} folderId={current} selfId={selfId} tenant={tenant} log={log?.members ?? null} />
      )}
    </Pane>
  );
}
