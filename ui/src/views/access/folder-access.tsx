// Access to one folder: its members and how they hold it, who could let others in or reach it
// through a recovery, and who was a member at a chosen time.
import { useMemo, useState } from 'preact/hooks';
import { Badge } from '../../shared/badge';
import { FactList, type Fact } from '../../shared/factlist';
import { Table, type Column } from '../../shared/table';
import { LabelledField } from '../../shared/labelled-field';
import { Empty, Notice } from '../../shared/ui';
import type { AuditEvent, Tenant } from '../../types';
import { countOf } from '../text';
import { folderRoleRank } from '../folders/folder-roles';
import { folderMembers, recoverers, type AccessIndex, type FolderMemberAccess } from './access-index';
import { asOfNotes, membersAsOf, type AsOfAnswer, type MemberAt } from './as-of';
import type { ExportColumn } from './access-export';
import { ExportButtons } from './export-buttons';

const MEMBER_COLUMNS: Column<FolderMemberAccess>[] = [
  { header: 'Member', cell: (r) => r.email, sortBy: (r) => r.email },
  { header: 'Role', width: 100, cell: (r) => r.role, sortBy: (r) => folderRoleRank(r.role) },
  {
    header: 'Key copy',
    width: 140,
    cell: (r) => <Badge kind={r.keyCopy === 'not opened here' ? 'warn' : 'ok'}>{r.keyCopy}</Badge>,
    sortBy: (r) => r.keyCopy,
  },
  { header: 'Status', width: 110, cell: (r) => (r.active ? 'active' : 'suspended'), sortBy: (r) => r.active },
  { header: 'Can add members', width: 140, cell: (r) => (r.canAdd ? 'yes' : 'no'), sortBy: (r) => r.canAdd },
  {
    header: 'Vault recoverable by',
    width: 240,
    cell: (r) => r.recoverableBy ?? '—',
    sortBy: (r) => r.recoverableBy,
  },
];

const MEMBER_EXPORT: ExportColumn<FolderMemberAccess>[] = [
  { header: 'member', value: (r) => r.email },
  { header: 'userId', value: (r) => r.userId },
  { header: 'role', value: (r) => r.role },
  { header: 'keyCopy', value: (r) => r.keyCopy },
  { header: 'active', value: (r) => r.active },
  { header: 'canAddMembers', value: (r) => r.canAdd },
  { header: 'vaultRecoverableBy', value: (r) => r.recoverableBy },
];

const AS_OF_COLUMNS: Column<MemberAt>[] = [
  { header: 'Member', cell: (r) => r.email, sortBy: (r) => r.email },
  { header: 'Role then', width: 140, cell: (r) => r.role ?? 'not in the log', sortBy: (r) => r.role },
];

const AS_OF_EXPORT: ExportColumn<MemberAt>[] = [
  { header: 'member', value: (r) => r.email },
  { header: 'role', value: (r) => r.role },
];

export interface MemberLog {
  events: readonly AuditEvent[];
  capped: boolean;
}

export interface FolderAccessProps {
  index: AccessIndex;
  folderId: string;
  selfId: string;
  tenant: Tenant | undefined;
  /** The log's membership and folder events, or null while they are read. */
  log: MemberLog | null;
}

/** "2026-12-01T00:00" typed in the field, read as UTC like every time the server sends. */
export function readAsOf(text: string): number | null {
  if (!/^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}(:\d{2})?$/.test(text)) return null;
  const at = Date.parse(`${text}Z`);
  return Number.isNaN(at) ? null : at;
}

export function FolderAccess({ index, folderId, selfId, tenant, log }: FolderAccessProps) {
  const folder = index.folders.get(folderId);
  const members = useMemo(() => folderMembers(index, folderId, selfId), [index, folderId, selfId]);
  const [asOfText, setAsOfText] = useState('');
  const [asOf, setAsOf] = useState<{ at: string; answer: AsOfAnswer } | null>(null);
  const [asOfError, setAsOfError] = useState('');
  if (!folder) return <Empty>This folder is not in the organisation’s list.</Empty>;

  const managers = members.filter((m) => m.role === 'manager');
  const adders = members.filter((m) => m.canAdd);
  const reach = recoverers(members);
  const recoveryAdmin = tenant?.recoveryAdminId ? index.users.get(tenant.recoveryAdminId) : undefined;
  const facts: Fact[] = [
    ['Items', String(folder.itemCount)],
    ['Managed by', managers.length > 0 ? managers.map((m) => m.email).join(', ') : 'no manager'],
    [
      'Could add members',
      adders.length > 0
        ? `${adders.map((m) => m.email).join(', ')} (hold the key and may change folders)`
        : 'nobody listed: no member both holds the key and may change folders',
    ],
    [
      'Could recover a member’s vault',
      index.escrowsListed
        ? reach.length > 0
          ? reach.map((r) => `${r.email} (${countOf(r.members, 'member')})`).join(', ')
          : 'nobody: no member has escrowed to an administrator'
        : recoveryAdmin
          ? `${recoveryAdmin.email}, recovery administrator, for every member who escrowed (the server does not list escrows)`
          : 'not known: the server does not list escrows',
    ],
  ];

  const show = () => {
    const at = readAsOf(asOfText);
    if (at === null) {
      setAsOfError('Choose a date and time.');
      setAsOf(null);
      return;
    }
    if (!log) {
      setAsOfError('The log is still being read.');
      return;
    }
    setAsOfError('');
    setAsOf({
      at: new Date(at).toISOString(),
      answer: membersAsOf(folder.name, folder.members, log.events, at, log.capped),
    });
  };

  return (
    <div class="access-detail" data-folder={folder.name}>
      <h3 class="access-subject">{folder.name}</h3>
      <FactList facts={facts} />
      <div class="access-section-head">
        <h4>Members ({members.length})</h4>
        <ExportButtons
          subject={folder.name}
          about={{ folder: folder.name, folderId, organisation: tenant?.name ?? null }}
          columns={MEMBER_EXPORT}
          rows={() => members}
        />
      </div>
      {members.length === 0 ? (
        <Empty>This folder has no members.</Empty>
      ) : (
        <Table columns={MEMBER_COLUMNS} rows={members} rowKey={(r) => r.userId} sortName="access-folder-members" />
      )}
      <div class="access-section-head">
        <h4>Members at a chosen time</h4>
      </div>
      <form
        class="access-asof"
        onSubmit={(e) => {
          e.preventDefault();
          show();
        }}
      >
        <LabelledField
          label="As of (UTC)"
          id="access-asof"
          type="datetime-local"
          step={1}
          value={asOfText}
          onValue={setAsOfText}
        />
        <button type="submit" class="btn" disabled={!log}>
          {log ? 'Show members then' : 'Reading the log…'}
        </button>
      </form>
      {asOfError && (
        <p class="hint" role="alert">
          {asOfError}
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
    </div>
  );
}
