// The Users tab: the paged table of accounts with their row actions, and the dialogs they open.
import { useCallback, useEffect, useMemo, useState } from 'preact/hooks';
import { AdminApi } from '../../api';
import type { Device, Folder, Group, Tenant, User } from '../../types';
import { runChange } from '../../shared/change';
import { notify } from '../../shared/toast';
import { errorText } from '../../shared/errors';
import { SearchBox } from '../../shared/searchbox';
import { PagedFilter, Pager } from '../../shared/paging';
import { RevealOnRequest, focusMarked } from '../../shared/reveal';
import { Table, sortables, type Column } from '../../shared/table';
import { useTableSort } from '../../shared/sort';
import { CopyButton } from '../../shared/copy-button';
import { Empty, Pane } from '../../shared/ui';
import { DevicesDialog } from './devices-dialog';
import { MoveDialog } from './move-dialog';
import { PermissionsEditor } from './permissions-editor';
import { RecoveryDialog, useRecoveryCodes } from './recovery-dialog';
import { assignableRoles, roleInfo, roleRank } from './roles';
import { UserRowActions } from './user-row-actions';
import { KeyBadge, RoleBadge, StatusBadge, userFacts } from './user-badges';
import { BulkBar } from './bulk-bar';
import { useBulkUsers } from './use-bulk-users';
import { useOffboarding } from './offboarding/use-offboarding';
import { PresetBar, useAttentionPreset } from '../overview/preset';
import { userRule } from '../overview/rules';
import { AcceptKeyDialog, KEY_CHANGED_TEXT, KeyChangedBadge, useKeyChanges } from '../../shared/key-pins';
import '../views.css';

export interface UsersViewProps {
  users: User[];
  folders: Folder[];
  /** For the Overview's filter of suspended accounts that still hold access. */
  groups?: Group[];
  tenants: Tenant[];
  activeTenant: string | null;
  /** The signed-in administrator's address, for the offboarding record. */
  email?: string;
  userId: string;
  role: string;
  recoveryAdminId: string;
  refresh: () => void;
}

const NO_GROUPS: Group[] = [];

export function UsersView(props: UsersViewProps) {
  const { users, folders, tenants, activeTenant, userId, role, recoveryAdminId, refresh } = props;
  const email = props.email ?? '';
  const groups = props.groups ?? NO_GROUPS;
  const [preset, clearPreset] = useAttentionPreset('users');
  // One suspension at a time waits for its confirmation.
  const [confirmSuspend, setConfirmSuspend] = useState<string | null>(null);
  const [permissionsUser, setPermissionsUser] = useState<string | null>(null);
  const recovery = useRecoveryCodes();
  const [devices, setDevices] = useState<{ user: User; list: Device[] } | null>(null);
  const [moving, setMoving] = useState<User | null>(null);
  // Re-render after a refused role change so the drop-down snaps back to the stored role.
  const [, bump] = useState(0);
  // The user the palette asked for: their row is brought into view and marked.
  const [shown, setShown] = useState<{ id: string; seq: number } | null>(null);
  useEffect(() => {
    if (shown) focusMarked('tr[data-highlighted]');
  }, [shown]);

  const isRecoveryAdmin = recoveryAdminId !== '' && recoveryAdminId === userId;
  const others = useMemo(() => tenants.filter((t) => t.id !== activeTenant), [tenants, activeTenant]);
  const grantable: readonly string[] = assignableRoles(role);
  // Folder counts for every user at once, so a page of rows costs no scan of the folders each.
  const folderCounts = useMemo(() => {
    const counts = new Map<string, number>();
    for (const f of folders) for (const m of f.members) counts.set(m.userId, (counts.get(m.userId) ?? 0) + 1);
    return counts;
  }, [folders]);
  const isSelf = (u: User) => userId !== '' && userId === u.id;
  const keys = useKeyChanges(users);
  const [accepting, setAccepting] = useState<User | null>(null);
  // "key changed" in the search finds every account whose listed key differs from its pin.
  // The same function while the changes are the same, so the search keys made from it are kept.
  const userText = useCallback(
    (u: User) => `${u.email} ${u.role}${keys.changes.has(u.id) ? ` ${KEY_CHANGED_TEXT}` : ''}`,
    [keys.changes],
  );
  const bulk = useBulkUsers({ users, text: userText, me: { role, userId }, destinations: others, refresh });
  const offboarding = useOffboarding({ users, me: { userId, email, role }, recoveryAdminId, refresh });

  const setUserRole = async (u: User, next: string) => {
    const ok = await runChange(
      () => AdminApi.setUserRole(u.id, next),
      `${u.email} is now ${roleInfo(next).label}`,
      refresh,
    );
    if (!ok) bump((n) => n + 1);
  };

  const setActive = async (u: User, active: boolean) => {
    const ok = await runChange(
      () => AdminApi.setUserActive(u.id, active),
      `${active ? 'Reactivated' : 'Suspended'} ${u.email}`,
      refresh,
    );
    if (ok) setConfirmSuspend(null);
    return ok;
  };

  const openDevices = async (u: User) => {
    try {
      const list = await AdminApi.listUserDevices(u.id);
      setDevices({ user: u, list: Array.isArray(list) ? list : [] });
    } catch (e) {
      notify(errorText(e), 'error');
    }
  };

  const roleCell = (u: User) => {
    if (isSelf(u) || !grantable.includes(u.role)) return <RoleBadge role={u.role} />;
    return (
      <select
        class="input compact"
        aria-label={`Role of ${u.email}`}
        title={roleInfo(u.role).tip}
        value={u.role}
        onChange={(e) => void setUserRole(u, e.currentTarget.value)}
      >
        {grantable.map((r) => (
          <option key={r} value={r}>
            {roleInfo(r).label}
          </option>
        ))}
      </select>
    );
  };

  const actions = (u: User) => (
    <UserRowActions
      user={u}
      self={isSelf(u)}
      isRecoveryAdmin={isRecoveryAdmin}
      canMove={others.length > 0}
      issuing={recovery.issuing.has(u.id)}
      suspendArmed={confirmSuspend === u.id}
      offboardItem={offboarding.rowItem(u)}
      onPermissions={() => setPermissionsUser(permissionsUser === u.id ? null : u.id)}
      onDevices={() => void openDevices(u)}
      onRecover={() => void recovery.issue(u)}
      onMove={() => setMoving(u)}
      onSuspendArmed={(armed) => setConfirmSuspend(armed ? u.id : null)}
      setActive={(active) => setActive(u, active)}
    />
  );

  const columns: Column<User>[] = [
    {
      header: 'Email',
      cellClass: 'wrap',
      sortBy: (u) => u.email,
      cell: (u) => (
        <>
          <span>{u.email}</span>
          <CopyButton value={u.email} label="Copy e-mail" />
          <CopyButton value={u.id} label="Copy user id" caption="id" />
        </>
      ),
    },
    { header: 'Role', width: 190, cell: roleCell, sortBy: (u) => roleRank(u.role) },
    {
      header: 'Status',
      width: 130,
      cell: (u) => <StatusBadge active={u.active} />,
      sortBy: (u) => (u.active ? 'active' : 'suspended'),
    },
    {
      header: 'Sharing key',
      width: 190,
      cell: (u) => {
        const change = keys.changes.get(u.id);
        if (!change) return <KeyBadge hasKeys={u.hasKeys} publicKey={u.publicKey} />;
        return (
          <button class="btn-link" onClick={() => setAccepting(u)} aria-label={`Review the new key of ${u.email}`}>
            <KeyChangedBadge change={change} />
          </button>
        );
      },
      sortBy: (u) => u.hasKeys,
    },
    {
      header: 'Folders',
      width: 100,
      cellClass: 'num',
      cell: (u) => folderCounts.get(u.id) ?? 0,
      sortBy: (u) => folderCounts.get(u.id) ?? 0,
    },
    { label: 'Actions', width: 240, cell: actions },
  ];
  // Sorted over the whole list before the search and the pages cut it down.
  const sort = useTableSort('users', sortables(columns), users);
  // An Overview card's filter: exactly the rows the card counted.
  const rows = useMemo(
    () => (preset ? sort.rows.filter(userRule(preset, { folders, groups })) : sort.rows),
    [preset, sort.rows, folders, groups],
  );

  const permUser = permissionsUser ? users.find((u) => u.id === permissionsUser) : undefined;

  return (
    <PagedFilter items={rows} text={userText} sizeName="users">
      {(p) => (
        <Pane
          title="Users"
          controls={
            <SearchBox
              value={p.query}
              onInput={p.setQuery}
              placeholder="Search email, role or “key changed”…"
              label="Search users"
            />
          }
          description="Accounts are created by users themselves from the Quillet client, or provisioned from your directory. A user gets a sharing key the first time they sign in; until then they cannot be added to shared folders. Suspending someone withdraws their access immediately — existing sessions end at once — while leaving their vault and folder memberships intact, so it can be undone."
        >
          {users.length === 0 ? (
            <Empty>No users have registered yet.</Empty>
          ) : (
            <>
              {preset && <PresetBar card={preset} count={rows.length} onClear={clearPreset} />}
              <BulkBar bulk={bulk} onOffboard={offboarding.start} />
              <Table
                columns={[bulk.column(p.query), ...columns]}
                sort={sort}
                rows={p.rows}
                rowKey={(u) => u.id}
                rowAttributes={(u) => ({
                  class:
                    [u.active ? '' : 'row-inactive', shown?.id === u.id ? 'row-highlight' : ''].join(' ').trim() ||
                    undefined,
                  'data-user': u.email,
                  'data-highlighted': shown?.id === u.id ? 'true' : undefined,
                })}
              />
              <RevealOnRequest
                kind="show-user"
                paging={p}
                idOf={(u) => u.id}
                onShown={(id) => setShown((s) => ({ id, seq: (s?.seq ?? 0) + 1 }))}
              />
              {p.matches === 0 && <Empty>No users match “{p.query}”.</Empty>}
              <Pager paging={p} noun="users" />
            </>
          )}

          {accepting && keys.changes.get(accepting.id) && (
            <AcceptKeyDialog
              user={accepting}
              change={keys.changes.get(accepting.id)!}
              onAccepted={() => keys.reload()}
              onClose={() => setAccepting(null)}
            />
          )}
          {moving && (
            <MoveDialog user={moving} destinations={others} refresh={refresh} onClose={() => setMoving(null)} />
          )}
          {devices && (
            <DevicesDialog
              key={devices.user.id}
              user={devices.user}
              devices={devices.list}
              onClose={() => setDevices(null)}
            />
          )}
          {offboarding.dialog}
          {recovery.issued && <RecoveryDialog recovery={recovery.issued} onClose={recovery.dismiss} />}
          {permUser && (
            <PermissionsEditor
              key={permUser.id}
              user={permUser}
              facts={userFacts(permUser)}
              refresh={refresh}
              onClose={() => setPermissionsUser(null)}
            />
          )}
        </Pane>
      )}
    </PagedFilter>
  );
}
