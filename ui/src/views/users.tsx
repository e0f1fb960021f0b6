import { useMemo, useState } from 'preact/hooks';
import { AdminApi } from '../api';
import type { Folder, Tenant, User } from '../types';
import { runChange } from '../shared/change';
import { notify } from '../shared/toast';
import { errorText } from '../shared/errors';
import { Dialog, DialogActions } from '../shared/dialog';
import { FactList } from '../shared/factlist';
import { SearchBox } from '../shared/searchbox';
import { PagedFilter, Pager } from '../shared/paging';
import { Badge } from '../shared/badge';
import { Fingerprint, useFingerprint } from '../shared/fingerprint';
import { Empty, Field, Hint, Pane } from '../shared/ui';
import {
  OPERATIONS,
  RESOURCES,
  assignableRoles,
  capitalise,
  permissionCount,
  roleInfo,
  startPermissions,
  togglePermission,
  type PermissionSet,
} from './roles';
import './views.css';

export interface UsersViewProps {
  users: User[];
  folders: Folder[];
  tenants: Tenant[];
  activeTenant: string | null;
  email: string;
  userId: string;
  role: string;
  recoveryAdminId: string;
  refresh: () => void;
}

export interface Device {
  id: string;
  name: string;
  approved: boolean;
  publicKey?: string | null;
}

const userText = (u: User) => `${u.email} ${u.role}`;

function RoleBadge({ role }: { role: string }) {
  const info = roleInfo(role);
  return (
    <span title={info.tip}>
      <Badge kind={info.badge}>{info.label}</Badge>
    </span>
  );
}

function StatusBadge({ active }: { active: boolean }) {
  return active ? <Badge kind="ok">active</Badge> : <Badge kind="warn">suspended</Badge>;
}

function KeyBadge({ hasKeys, publicKey }: { hasKeys: boolean; publicKey?: string | null }) {
  const fingerprint = useFingerprint(publicKey);
  if (!hasKeys) return <Badge kind="warn">never signed in</Badge>;
  return (
    <span
      title={fingerprint ? `Key fingerprint ${fingerprint}` : undefined}
      data-fingerprint={fingerprint ?? undefined}
    >
      <Badge kind="ok">ready</Badge>
    </span>
  );
}

function userFacts(u: User): [string, preact.ComponentChildren][] {
  return [
    ['Account', <span class="mono">{u.email}</span>],
    ['Role', <RoleBadge role={u.role} />],
    ['Status', <StatusBadge active={u.active} />],
    [
      'Sharing key',
      u.hasKeys ? (
        <span class="key-detail">
          <KeyBadge hasKeys publicKey={u.publicKey} /> <Fingerprint publicKey={u.publicKey} />
        </span>
      ) : (
        <KeyBadge hasKeys={false} />
      ),
    ],
  ];
}

export function UsersView(props: UsersViewProps) {
  const { users, folders, tenants, activeTenant, email, userId, role, recoveryAdminId, refresh } = props;
  const [confirmSuspend, setConfirmSuspend] = useState<string | null>(null);
  const [permissionsUser, setPermissionsUser] = useState<string | null>(null);
  const [recovery, setRecovery] = useState<{ email: string; code: string } | null>(null);
  const [recovering, setRecovering] = useState<ReadonlySet<string>>(new Set());
  const [devices, setDevices] = useState<{ user: User; list: Device[] } | null>(null);
  const [move, setMove] = useState<{ user: User; target: string } | null>(null);
  const [, bump] = useState(0);

  const isRecoveryAdmin = recoveryAdminId !== '' && recoveryAdminId === userId;
  const others = useMemo(() => tenants.filter((t) => t.id !== activeTenant), [tenants, activeTenant]);
  const grantable = assignableRoles(role);
  // Folder counts for every user at once, so a page of rows costs no scan of the folders each.
  const folderCounts = useMemo(() => {
    const counts = new Map<string, number>();
    for (const f of folders) for (const m of f.members) counts.set(m.userId, (counts.get(m.userId) ?? 0) + 1);
    return counts;
  }, [folders]);

  const setUserRole = async (u: User, next: string) => {
    const ok = await runChange(
      () => AdminApi.setUserRole(u.id, next),
      `${u.email} is now ${roleInfo(next).label}`,
      refresh,
    );
    if (!ok) bump((n) => n + 1);
  };

  const setActive = async (u: User, active: boolean) => {
    if (
      await runChange(
        () => AdminApi.setUserActive(u.id, active),
        `${active ? 'Reactivated' : 'Suspended'} ${u.email}`,
        refresh,
      )
    )
      setConfirmSuspend(null);
  };

  const openDevices = async (u: User) => {
    try {
      const list = (await AdminApi.listUserDevices(u.id)) as Device[];
      setDevices({ user: u, list: Array.isArray(list) ? list : [] });
    } catch (e) {
      notify(errorText(e), 'error');
    }
  };

  const approve = async (u: User, deviceId: string) => {
    try {
      await AdminApi.approveUserDevice(u.id, deviceId);
      notify('Device approved — their vault will open on it shortly');
    } catch (e) {
      notify(errorText(e), 'error');
      return;
    }
    try {
      const list = (await AdminApi.listUserDevices(u.id)) as Device[];
      setDevices((d) => (d && d.user.id === u.id ? { user: u, list: Array.isArray(list) ? list : [] } : d));
    } catch (e) {
      notify(errorText(e), 'error');
    }
  };

  const recover = async (u: User) => {
    setRecovering((s) => new Set(s).add(u.id));
    try {
      const code = await AdminApi.issueRecoveryCode(u.id);
      setRecovery({ email: u.email, code: String(code) });
    } catch (e) {
      notify(errorText(e), 'error');
    } finally {
      setRecovering((s) => {
        const next = new Set(s);
        next.delete(u.id);
        return next;
      });
    }
  };

  const doMove = async () => {
    if (!move) return;
    const target = tenants.find((t) => t.id === move.target);
    const ok = await runChange(
      () => AdminApi.moveUser(move.user.id, move.target),
      `Moved ${move.user.email} to ${target ? target.name : 'another tenant'}`,
      refresh,
    );
    if (ok) setMove(null);
  };

  const permUser = permissionsUser ? users.find((u) => u.id === permissionsUser) : undefined;

  return (
    <PagedFilter items={users} text={userText} pageSize={10}>
      {(p) => (
        <Pane
          title="Users"
          controls={
            <SearchBox value={p.query} onInput={p.setQuery} placeholder="Search email or role…" label="Search users" />
          }
          description="Accounts are created by users themselves from the Quillet client, or provisioned from your directory. A user gets a sharing key the first time they sign in; until then they cannot be added to shared folders. Suspending someone withdraws their access immediately — existing sessions end at once — while leaving their vault and folder memberships intact, so it can be undone."
        >
          {users.length === 0 ? (
            <Empty>No users have registered yet.</Empty>
          ) : (
            <>
              <table class="table">
                <thead>
                  <tr>
                    <th>Email</th>
                    <th style={{ width: '190px' }}>Role</th>
                    <th style={{ width: '130px' }}>Status</th>
                    <th style={{ width: '190px' }}>Sharing key</th>
                    <th style={{ width: '100px' }}>Folders</th>
                    <th style={{ width: '300px' }} aria-label="Actions" />
                  </tr>
                </thead>
                <tbody>
                  {p.rows.map((u) => {
                    const self = email !== '' && email === u.email;
                    const count = permissionCount(u.permissions);
                    const info = roleInfo(u.role);
                    return (
                      <tr key={u.id} class={u.active ? undefined : 'row-inactive'} data-user={u.email}>
                        <td class="wrap">{u.email}</td>
                        <td>
                          {!self && (grantable as string[]).includes(u.role) ? (
                            <select
                              class="input compact"
                              aria-label={`Role of ${u.email}`}
                              title={info.tip}
                              value={u.role}
                              onChange={(e) => void setUserRole(u, e.currentTarget.value)}
                            >
                              {grantable.map((r) => (
                                <option key={r} value={r}>
                                  {roleInfo(r).label}
                                </option>
                              ))}
                            </select>
                          ) : (
                            <RoleBadge role={u.role} />
                          )}
                        </td>
                        <td>
                          <StatusBadge active={u.active} />
                        </td>
                        <td>
                          <KeyBadge hasKeys={u.hasKeys} publicKey={u.publicKey} />
                        </td>
                        <td class="num">{folderCounts.get(u.id) ?? 0}</td>
                        <td>
                          <div class="row-actions">
                            {!u.isAdmin && (
                              <button
                                class="btn ghost small"
                                onClick={() => setPermissionsUser(permissionsUser === u.id ? null : u.id)}
                              >
                                Permissions{count > 0 ? ` (${count})` : ''}
                              </button>
                            )}
                            {isRecoveryAdmin && u.active && (
                              <button
                                class={u.pendingDevices > 0 ? 'btn small' : 'btn ghost small'}
                                onClick={() => void openDevices(u)}
                              >
                                Devices{u.pendingDevices > 0 ? ` (${u.pendingDevices} waiting)` : ''}
                              </button>
                            )}
                            {isRecoveryAdmin && !self && u.active && (
                              <button
                                class="btn ghost small"
                                title="Issue a one-time code that lets this person set a new master password"
                                disabled={recovering.has(u.id)}
                                onClick={() => void recover(u)}
                              >
                                {recovering.has(u.id) ? 'Unsealing…' : 'Recover'}
                              </button>
                            )}
                            {!self && others.length > 0 && (
                              <button
                                class="btn ghost small"
                                title="Move this account into another tenant you manage"
                                onClick={() => setMove({ user: u, target: others[0].id })}
                              >
                                Move
                              </button>
                            )}
                            {self ? (
                              <Badge>you</Badge>
                            ) : u.active ? (
                              confirmSuspend === u.id ? (
                                <>
                                  <button class="btn ghost small" onClick={() => setConfirmSuspend(null)}>
                                    Cancel
                                  </button>
                                  <button class="btn danger small" onClick={() => void setActive(u, false)}>
                                    Confirm
                                  </button>
                                </>
                              ) : (
                                <button class="btn danger small" onClick={() => setConfirmSuspend(u.id)}>
                                  Suspend
                                </button>
                              )
                            ) : (
                              <button class="btn small" onClick={() => void setActive(u, true)}>
                                Reactivate
                              </button>
                            )}
                          </div>
                        </td>
                      </tr>
                    );
                  })}
                </tbody>
              </table>
              {p.matches === 0 && <Empty>No users match “{p.query}”.</Empty>}
              <Pager paging={p} noun="users" />
            </>
          )}

          {move && (
            <Dialog
              title="Move account"
              subject={<FactList facts={userFacts(move.user)} />}
              onClose={() => setMove(null)}
            >
              <Hint>
                Moving an account reassigns its tenant and removes it from this organisation's groups and shared
                folders. It also drops any administrative role — the destination admin can re-grant one.
              </Hint>
              <Field label="Destination tenant" id="move-target">
                <select
                  id="move-target"
                  class="input"
                  value={move.target}
                  onChange={(e) => setMove({ ...move, target: e.currentTarget.value })}
                >
                  {others.map((t) => (
                    <option key={t.id} value={t.id}>
                      {t.name}
                      {t.kind === 'public' ? ' (Public)' : t.kind === 'family' ? ' (family)' : ''}
                    </option>
                  ))}
                </select>
              </Field>
              <DialogActions>
                <button class="btn ghost" onClick={() => setMove(null)}>
                  Cancel
                </button>
                <button class="btn primary" onClick={() => void doMove()}>
                  Move account
                </button>
              </DialogActions>
            </Dialog>
          )}

          {devices && (
            <Dialog
              title="Devices"
              wide
              onClose={() => setDevices(null)}
              subject={
                <FactList
                  facts={[
                    ...userFacts(devices.user),
                    ['Enrolled', String(devices.list.length)],
                    [
                      'Awaiting approval',
                      devices.list.filter((d) => !d.approved).length > 0 ? (
                        String(devices.list.filter((d) => !d.approved).length)
                      ) : (
                        <span class="faint">none</span>
                      ),
                    ],
                  ]}
                />
              }
            >
              {devices.list.length === 0 ? (
                <Empty>This account has not enrolled any device.</Empty>
              ) : (
                <table class="table">
                  <thead>
                    <tr>
                      <th>Device</th>
                      <th style={{ width: '380px' }}>Key fingerprint</th>
                      <th style={{ width: '140px' }}>Status</th>
                      <th style={{ width: '170px' }} aria-label="Actions" />
                    </tr>
                  </thead>
                  <tbody>
                    {devices.list.map((d) => (
                      <tr key={d.id} data-device={d.id}>
                        <td class="mono">{d.name}</td>
                        <td>
                          <Fingerprint publicKey={d.publicKey} />
                        </td>
                        <td>{d.approved ? <Badge kind="ok">approved</Badge> : <Badge kind="warn">waiting</Badge>}</td>
                        <td class="right">
                          {!d.approved && (
                            <button class="btn small" onClick={() => void approve(devices.user, d.id)}>
                              Approve
                            </button>
                          )}
                        </td>
                      </tr>
                    ))}
                  </tbody>
                </table>
              )}
              {devices.list.some((d) => !d.approved) && (
                <p class="view-text" data-compare-note>
                  Before you approve, ask the person to read out the key fingerprint their device shows, and compare it
                  with the one beside the waiting device here. Approve only when every group matches: a different
                  fingerprint means the key did not come from their device.
                </p>
              )}
              <p class="view-text">
                Approving seals a copy of this person's vault key to that machine, using your own key to open the copy
                they escrowed to you. Only do it when you are satisfied the request is genuinely theirs — a device
                approved here can read everything in their vault.
              </p>
            </Dialog>
          )}

          {recovery && (
            <Dialog
              title="Recovery code issued"
              onClose={() => setRecovery(null)}
              subject={
                <FactList
                  facts={[
                    ['Account', <span class="mono">{recovery.email}</span>],
                    ['Valid for', '48 hours, one use'],
                  ]}
                />
              }
            >
              <div class="recovery-code mono" data-testid="recovery-code">
                {recovery.code}
              </div>
              <p class="view-text">
                Give this to {recovery.email} by a channel you trust — in person, or on a call you placed. It is shown{' '}
                <strong>once</strong>: it is not stored here or on the server, and nobody can produce it again without
                issuing a new one.
              </p>
              <p class="view-text">
                They enter it on the Quillet sign-in screen under <em>Recover my account</em>, choose a new master
                password, and their vault opens with everything intact.
              </p>
              <DialogActions>
                <button class="btn primary" onClick={() => setRecovery(null)}>
                  Done
                </button>
              </DialogActions>
            </Dialog>
          )}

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

interface PermissionsEditorProps {
  user: User;
  facts: [string, preact.ComponentChildren][];
  refresh: () => void;
  onClose: () => void;
}

export function PermissionsEditor({ user, facts, refresh, onClose }: PermissionsEditorProps) {
  // Starts from the record once; a refresh while open leaves the edits alone.
  const [value, setValue] = useState<PermissionSet>(() => startPermissions(user.permissions));

  const save = async () => {
    if (
      await runChange(
        () => AdminApi.setUserPermissions(user.id, value),
        `Permissions updated for ${user.email}`,
        refresh,
      )
    )
      onClose();
  };

  return (
    <Dialog title="Delegated permissions" wide subject={<FactList facts={facts} />} onClose={onClose}>
      <p class="view-text">
        Delegate specific administrative work without making {user.email} an administrator. Each resource and operation
        is independent, and a grant only ever applies inside this tenant.
      </p>
      <table class="table permissions">
        <thead>
          <tr>
            <th>Resource</th>
            {OPERATIONS.map((op) => (
              <th key={op} style={{ width: '90px' }}>
                {capitalise(op)}
              </th>
            ))}
          </tr>
        </thead>
        <tbody>
          {RESOURCES.map((r) => (
            <tr key={r}>
              <td>{capitalise(r)}</td>
              {OPERATIONS.map((op) => (
                <td key={op}>
                  <input
                    type="checkbox"
                    class="accent-check"
                    aria-label={`${capitalise(r)} ${op}`}
                    checked={value[r][op] === true}
                    onChange={() => setValue((v) => togglePermission(v, r, op))}
                  />
                </td>
              ))}
            </tr>
          ))}
        </tbody>
      </table>
      <DialogActions>
        <button class="btn primary" onClick={() => void save()}>
          Save permissions
        </button>
      </DialogActions>
    </Dialog>
  );
}
