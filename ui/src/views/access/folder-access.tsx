// Access to one folder: its members and how they hold it, who could let others in or reach it
// through a recovery, and who was a member at a chosen time.
import { useMemo } from 'preact/hooks';
import { FactList, type Fact } from '../../shared/factlist';
import { Table } from '../../shared/table';
import { Empty } from '../../shared/ui';
import type { Tenant } from '../../types';
import { countOf } from '../text';
import { folderMembers, recoverers, type AccessIndex } from './access-index';
import { ExportButtons } from './export-buttons';
import { MEMBER_COLUMNS, MEMBER_EXPORT } from './folder-access-columns';
import { MembersAsOf } from './members-as-of';
import { useMembersAsOf, type MemberLog } from './use-members-as-of';

export interface FolderAccessProps {
  index: AccessIndex;
  folderId: string;
  selfId: string;
  tenant: Tenant | undefined;
  /** The log's membership and folder events, or null while they are read. */
  log: MemberLog | null;
}

export function FolderAccess({ index, folderId, selfId, tenant, log }: FolderAccessProps) {
  const folder = index.folders.get(folderId);
  const members = useMemo(() => folderMembers(index, folderId, selfId), [index, folderId, selfId]);
  const asOfQuery = useMembersAsOf();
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
      <MembersAsOf folder={folder} folderId={folderId} log={log} query={asOfQuery} />
    </div>
  );
}
