// Access of one person: the folders they can open and how, what else their role reaches, their
// devices, and what they revealed or copied (the list to rotate when they leave).
import { useEffect, useMemo, useState } from 'preact/hooks';
import { AdminApi } from '../../api';
import { Badge } from '../../shared/badge';
import { FactList, type Fact } from '../../shared/factlist';
import { useLatestLoad } from '../../shared/latest-load';
import { Table, type Column } from '../../shared/table';
import { timeValue } from '../../shared/sort';
import { formatAuditTime } from '../../shared/time';
import { Empty } from '../../shared/ui';
import type { AuditEvent, Device, Tenant } from '../../types';
import { countOf } from '../text';
import { roleInfo } from '../users/roles';
import { folderRoleRank } from '../folders/folder-roles';
import { permissionLines, personFolders, type AccessIndex, type PersonFolder, type UseIndex } from './access-index';
import { usedItems, type UsedItem } from './access-log';
import type { ExportColumn } from './access-export';
import { ExportButtons } from './export-buttons';
import { HeldKeysNotice, ITEM_EXPORT, USE_LABEL } from './leaver-exposure';

const FOLDER_COLUMNS: Column<PersonFolder>[] = [
  { header: 'Folder', cell: (r) => r.folder, sortBy: (r) => r.folder },
  { header: 'Role', width: 100, cell: (r) => r.role, sortBy: (r) => folderRoleRank(r.role) },
  {
    header: 'Key copy',
    width: 140,
    cell: (r) => <Badge kind={r.keyCopy === 'not opened here' ? 'warn' : 'ok'}>{r.keyCopy}</Badge>,
    sortBy: (r) => r.keyCopy,
  },
  { header: 'Items', width: 90, cellClass: 'num', cell: (r) => r.items, sortBy: (r) => r.items },
  {
    header: 'Last reveal or copy',
    width: 200,
    cellClass: 'num',
    cell: (r) => (r.lastUse ? `${formatAuditTime(r.lastUse)} ${USE_LABEL[r.lastAction ?? ''] ?? ''}` : '—'),
    sortBy: (r) => timeValue(r.lastUse),
  },
];

const FOLDER_EXPORT: ExportColumn<PersonFolder>[] = [
  { header: 'folder', value: (r) => r.folder },
  { header: 'folderId', value: (r) => r.folderId },
  { header: 'role', value: (r) => r.role },
  { header: 'keyCopy', value: (r) => r.keyCopy },
  { header: 'items', value: (r) => r.items },
  { header: 'lastUse', value: (r) => r.lastUse },
  { header: 'lastAction', value: (r) => r.lastAction },
];

const ITEM_COLUMNS: Column<UsedItem>[] = [
  { header: 'Folder', width: 200, cell: (r) => r.folder, sortBy: (r) => r.folder },
  { header: 'Item', cell: (r) => r.item, sortBy: (r) => r.item },
  {
    header: 'Last use',
    width: 200,
    cellClass: 'num',
    cell: (r) => `${formatAuditTime(r.lastAt)} ${USE_LABEL[r.lastAction] ?? ''}`,
    sortBy: (r) => timeValue(r.lastAt),
  },
  { header: 'Times', width: 90, cellClass: 'num', cell: (r) => r.times, sortBy: (r) => r.times },
  { header: 'Member today', width: 140, cell: (r) => (r.stillMember ? 'yes' : 'no'), sortBy: (r) => r.stillMember },
];

export interface PersonAccessProps {
  index: AccessIndex;
  userId: string;
  selfId: string;
  tenant: Tenant | undefined;
  uses: UseIndex;
  useEvents: readonly AuditEvent[];
}

export function PersonAccess({ index, userId, selfId, tenant, uses, useEvents }: PersonAccessProps) {
  const person = index.users.get(userId);
  const [devices, setDevices] = useState<Device[] | null>(null);
  const load = useLatestLoad();
  useEffect(() => {
    setDevices(null);
    void load(() => AdminApi.listUserDevices(userId), setDevices);
  }, [userId, load]);
  const folders = useMemo(() => personFolders(index, userId, selfId, uses), [index, userId, selfId, uses]);
  const items = useMemo(
    () => usedItems(useEvents, person?.email ?? '', new Set(folders.map((f) => f.folder))),
    [useEvents, person, folders],
  );
  if (!person) return <Empty>This account is not in the organisation’s list.</Empty>;

  const groups = index.groups.get(userId) ?? [];
  const permissions = permissionLines(person.permissions);
  const escrowed = index.escrows.get(userId) ?? [];
  const isRecovery = tenant?.recoveryAdminId === userId;
  const holder = person.escrowedTo ? index.users.get(person.escrowedTo) : undefined;
  const reach = !index.escrowsListed
    ? 'the server does not list escrows, so their number is not known'
    : `can open the vaults of ${countOf(escrowed.length, 'account')} that escrowed to them`;
  const facts: Fact[] = [
    ['Organisation', tenant?.name ?? '—'],
    ['Role', `${roleInfo(person.role).label}${person.active ? '' : ' (suspended)'}`],
    ['Sharing key', person.hasKeys ? 'yes' : 'none yet: no folder key can be sealed to them'],
    ['Delegated permissions', permissions.length > 0 ? permissions.join('; ') : 'none'],
    ['Groups', groups.length > 0 ? groups.map((g) => g.name).join(', ') : 'none'],
    [
      'Beyond folders',
      isRecovery
        ? `Recovery administrator of ${tenant?.name ?? 'this organisation'}: ${reach}`
        : escrowed.length > 0
          ? `Holds the escrows of ${countOf(escrowed.length, 'account')}: could open their vaults`
          : 'nothing',
    ],
    ['Own vault recoverable by', person.escrowedTo ? (holder?.email ?? person.escrowedTo) : 'no escrow listed'],
    [
      'Devices',
      devices === null
        ? 'reading…'
        : devices.length === 0
          ? 'none enrolled'
          : `${devices.filter((d) => d.approved).length} approved, ${devices.filter((d) => !d.approved).length} waiting: ${devices
              .map((d) => `${d.name} (${d.approved ? 'approved' : 'waiting'})`)
              .join(', ')}`,
    ],
  ];
  const held = folders.filter((f) => f.keyCopy !== 'not opened here');
  return (
    <div class="access-detail" data-person={person.email}>
      <h3 class="access-subject">{person.email}</h3>
      <FactList facts={facts} />
      <div class="access-section-head">
        <h4>Shared folders ({folders.length})</h4>
        <ExportButtons
          subject={person.email}
          about={{ person: person.email, userId, organisation: tenant?.name ?? null }}
          columns={FOLDER_EXPORT}
          rows={() => folders}
        />
      </div>
      {folders.length === 0 ? (
        <Empty>Not a member of any shared folder.</Empty>
      ) : (
        <Table columns={FOLDER_COLUMNS} rows={folders} rowKey={(r) => r.folderId} sortName="access-person-folders" />
      )}
      <div class="access-section-head">
        <h4>Rotate these ({items.length})</h4>
        <ExportButtons
          subject={`rotate ${person.email}`}
          about={{ person: person.email, userId, list: 'revealed or copied items' }}
          columns={ITEM_EXPORT}
          rows={() => items}
        />
      </div>
      <p class="pane-desc">
        Items this person revealed or copied, as the log records them: if they leave, change these passwords.
      </p>
      {items.length === 0 ? (
        <Empty>The log shows no reveal or copy by this person.</Empty>
      ) : (
        <Table columns={ITEM_COLUMNS} rows={items} rowKey={(r) => `${r.folder}\n${r.item}`} sortName="access-rotate" />
      )}
      <HeldKeysNotice folders={held.map((f) => f.folder)} />
    </div>
  );
}
