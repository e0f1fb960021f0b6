// The Users tab: the paged table of accounts; its columns, row actions, dialogs and their state live beside it.
import { useCallback, useEffect, useMemo, useState } from 'preact/hooks';
import { AdminApi } from '../../api';
import type { Folder, Group, Tenant, User } from '../../types';
import { runChange } from '../../shared/change';
import { SearchBox } from '../../shared/searchbox';
import { PagedFilter, Pager } from '../../shared/paging';
import { RevealOnRequest, focusMarked } from '../../shared/reveal';
import { Table, sortables } from '../../shared/table';
import { useTableSort } from '../../shared/sort';
import { Empty, Pane } from '../../shared/ui';
import { useRecoveryCodes } from './recovery-dialog';
import { assignableRoles, roleInfo } from './roles';
import { UserRowActions } from './user-row-actions';
import { usersColumns } from './users-columns';
import { UsersDialogs } from './users-dialogs';
import { useUsersDialogs } from './use-users-dialogs';
import { BulkBar } from './bulk-bar';
import { useBulkUsers } from './use-bulk-users';
import { useOffboarding } from './offboarding/use-offboarding';
import { PresetBar, useAttentionPreset } from '../overview/preset';
import { userRule } from '../overview/rules';
import { KEY_CHANGED_TEXT, useKeyChanges } from '../../shared/key-pins';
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
  const dialogs = useUsersDialogs();
  const recovery = useRecoveryCodes();
  // Re-render after a refused role change so the drop-down snaps back to the stored role.
  const [, bump] = useState(0);
  // The user the palette asked for: their row is brought into view and marked.
  const [shown, setShown] = useState<{ id: string; seq: number } | null>(null);
  useEffect(() => {
    if (shown) focusMarked('tr[data-highlighted]');
  }, [shown]);

  const isRecoveryAdmin = recoveryAdminId !== '' && recoveryAdminId === userId;
  const others = useMemo(() => tenants.filter((t) => t.id !== activeTenant), [tenants, activeTenant]);
  // Folder counts for every user at once, so a page of rows costs no scan of the folders each.
  const folderCounts = useMemo(() => {
    const counts = new Map<string, number>();
    for (const f of folders) for (const m of f.members) counts.set(m.userId, (counts.get(m.userId) ?? 0) + 1);
    return counts;
  }, [folders]);
  const isSelf = (u: User) => userId !== '' && userId === u.id;
  const keys = useKeyChanges(users);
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
    if (ok) dialogs.setConfirmSuspend(null);
    return ok;
  };

  const actions = (u: User) => (
    <UserRowActions
      user={u}
      self={isSelf(u)}
      isRecoveryAdmin={isRecoveryAdmin}
      canMove={others.length > 0}
      issuing={recovery.issuing.has(u.id)}
      suspendArmed={dialogs.confirmSuspend === u.id}
      offboardItem={offboarding.rowItem(u)}
      onPermissions={() => dialogs.togglePermissions(u)}
      onDevices={() => void dialogs.openDevices(u)}
      onRecover={() => void recovery.issue(u)}
      onMove={() => dialogs.setMoving(u)}
      onSuspendArmed={(armed) => dialogs.setConfirmSuspend(armed ? u.id : null)}
      setActive={(active) => setActive(u, active)}
    />
  );

  const columns = usersColumns({
    grantable: assignableRoles(role),
    isSelf,
    setUserRole: (u, next) => void setUserRole(u, next),
    keyChanges: keys.changes,
    onReviewKey: dialogs.setAccepting,
    folderCounts,
    actions,
  });
  // Sorted over the whole list before the search and the pages cut it down.
  const sort = useTableSort('users', sortables(columns), users);
  // An Overview card's filter: exactly the rows the card counted.
  const rows = useMemo(
    () => (preset ? sort.rows.filter(userRule(preset, { folders, groups })) : sort.rows),
    [preset, sort.rows, folders, groups],
  );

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

          <UsersDialogs
            users={users}
            dialogs={dialogs}
            keys={keys}
            recovery={recovery}
            offboarding={offboarding.dialog}
            destinations={others}
            refresh={refresh}
          />
        </Pane>
      )}
    </PagedFilter>
  );
}
