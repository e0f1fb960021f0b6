// The one way the page reaches the back end: named commands with named arguments.
import { noticeLock } from './lock/lock-events';
import type {
  AuditEvent,
  AutoLock,
  Device,
  DomainClaim,
  Folder,
  Group,
  KeyPin,
  KeyPins,
  OwnSharingKey,
  MemberGrant,
  NewScimToken,
  Permissions,
  PolicyRecord,
  ScimToken,
  SealedAuditBatch,
  SealedAuditExport,
  SsoAvailability,
  SsoConfigSent,
  SsoSession,
  SsoSettings,
  SsoTestResult,
  Status,
  Tenant,
  TenantDomains,
  User,
} from './types';
import { MAX_CALL_BYTES, type CommandCall, type CommandParameters } from './generated/page-contract';

type Invoke = (name: string, args: Record<string, unknown>) => Promise<unknown>;

declare global {
  interface Window {
    __quillet?: { invoke?: Invoke };
  }
}

interface Answer {
  ok?: unknown;
  err?: unknown;
}

const TOKEN_KEY = 'quillet-console-token';
let tabToken: string | null = null;

// The browser console is opened with its token in the address. It leaves the address bar
// (and so history and bookmarks) at once and is kept for this tab only: in memory, and in the
// tab's session storage so that a reload still works.
export function moveTokenOutOfAddress(): void {
  const url = new URL(window.location.href);
  const token = url.searchParams.get('token');
  if (token === null) return;
  url.searchParams.delete('token');
  window.history.replaceState(window.history.state, '', url.pathname + url.search + url.hash);
  tabToken = token;
  try {
    window.sessionStorage.setItem(TOKEN_KEY, token);
  } catch {
    // Storage turned off: the token lives in memory, and a reload needs the address again.
  }
}

function consoleToken(): string {
  moveTokenOutOfAddress();
  if (tabToken === null) {
    try {
      tabToken = window.sessionStorage.getItem(TOKEN_KEY);
    } catch {
      tabToken = null;
    }
  }
  return tabToken ?? '';
}

// In a browser tab there is no window bridge: the loopback console takes the same calls
// over HTTP, authorised by the token the page was opened with.
async function postCommand(name: string, args: Record<string, unknown>): Promise<unknown> {
  const token = consoleToken();
  let res: Response;
  try {
    res = await fetch(`/ipc/${encodeURIComponent(name)}`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Quillet-Token': token },
      body: JSON.stringify(args),
    });
  } catch (e) {
    throw new Error(`the console could not be reached: ${e instanceof Error ? e.message : String(e)}`, { cause: e });
  }
  if (res.status !== 200) {
    const text = (await res.text().catch(() => '')).trim();
    throw new Error(`the console answered ${res.status}${text ? `: ${text}` : ''}`);
  }
  let body: Answer;
  try {
    body = (await res.json()) as Answer;
  } catch {
    throw new Error('the console sent an unreadable answer');
  }
  if (body && typeof body === 'object' && 'err' in body) throw new Error(String(body.err));
  if (body && typeof body === 'object' && 'ok' in body) return body.ok;
  throw new Error('the console sent an unreadable answer');
}

export function callCommand<T = unknown>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  const invoke = window.__quillet?.invoke;
  if (typeof invoke === 'function') {
    return invoke(name, args).then(
      (v) => v as T,
      (e: unknown) => noticeLock(e instanceof Error ? e : new Error(String(e))),
    );
  }
  return (postCommand(name, args) as Promise<T>).catch(noticeLock);
}

// Each command by its name with exactly the arguments the command table reads: a name the table
// does not know, or a missing, extra or mistyped argument, fails the type check.
const call: CommandCall = callCommand;

// The largest call either host takes (the window's bridge and the browser console's /ipc/).
export const CALL_LIMIT = MAX_CALL_BYTES;

// The entry of a command: its snake_case name in lowerCamelCase (`get_sso_config` is
// `getSsoConfig`), taking the table's arguments in the table's order.
type EntryName<C extends string> = C extends `${infer Head}_${infer Tail}`
  ? `${Head}${Capitalize<EntryName<Tail>>}`
  : C;
type PageCallers = {
  [C in keyof CommandParameters as EntryName<C>]: (...args: CommandParameters[C]) => Promise<unknown>;
};

export const AdminApi = {
  adminStatus: () => call<Status>('admin_status'),
  adminLogin: (serverUrl: string, email: string, masterPassword: string) =>
    call<Status>('admin_login', { serverUrl, email, masterPassword }),
  adminLogout: () => call<Status>('admin_logout'),
  adminSsoAvailability: (serverUrl: string, email: string) =>
    call<SsoAvailability>('admin_sso_availability', { serverUrl, email }),
  adminSsoLogin: (serverUrl: string, email: string) => call<SsoSession>('admin_sso_login', { serverUrl, email }),
  adminSsoComplete: (masterPassword: string) => call<Status>('admin_sso_complete', { masterPassword }),
  lockConsole: () => call<AutoLock>('lock_console'),
  unlockConsole: (masterPassword: string) => call<AutoLock>('unlock_console', { masterPassword }),
  consoleActivity: () => call<AutoLock>('console_activity'),
  setAutoLock: (minutes: number) => call<AutoLock>('set_auto_lock', { minutes }),
  setActiveTenant: (tenantId: string | null) => call<null>('set_active_tenant', { tenantId }),
  listTenants: () => call<Tenant[]>('list_tenants'),
  createTenant: (name: string, parentId: string | null) => call<string>('create_tenant', { name, parentId }),
  updateTenant: (tenantId: string, name: string | null, active: boolean | null) =>
    call<null>('update_tenant', { tenantId, name, active }),
  deleteTenant: (tenantId: string) => call<null>('delete_tenant', { tenantId }),
  tenantDomains: (tenantId: string) => call<TenantDomains>('tenant_domains', { tenantId }),
  setTenantDomains: (tenantId: string, domains: string[]) => call<null>('set_tenant_domains', { tenantId, domains }),
  claimDomain: (tenantId: string, domain: string) => call<DomainClaim>('claim_domain', { tenantId, domain }),
  moveUser: (userId: string, targetTenantId: string) => call<null>('move_user', { userId, targetTenantId }),
  setRecoveryAdmin: (tenantId: string, userId: string | null) => call<null>('set_recovery_admin', { tenantId, userId }),
  setSsoOnlyLogin: (tenantId: string, enabled: boolean) => call<null>('set_sso_only_login', { tenantId, enabled }),
  listUserDevices: (userId: string) => call<Device[]>('list_user_devices', { userId }),
  approveUserDevice: (userId: string, deviceId: string, publicKey: string | null) =>
    call<null>('approve_user_device', { userId, deviceId, publicKey }),
  issueRecoveryCode: (userId: string) => call<string>('issue_recovery_code', { userId }),
  setUserRole: (userId: string, role: string) => call<null>('set_user_role', { userId, role }),
  setUserPermissions: (userId: string, permissions: Permissions) =>
    call<null>('set_user_permissions', { userId, permissions }),
  setUserActive: (userId: string, active: boolean) => call<null>('set_user_active', { userId, active }),
  listUsers: () => call<User[]>('list_users'),
  listAudit: (query: string) => call<AuditEvent[]>('list_audit', { query }),
  // A large export goes in batches (see sealInBatches): `more` on all but the last, and each
  // after the first carries the `next` it was given as `after`.
  sealAuditExport: (
    events: AuditEvent[],
    filter: string,
    after: string | null,
    more: boolean | null,
    organisationName: string | null,
    acceptDifferences: boolean | null,
  ) =>
    call<SealedAuditExport | SealedAuditBatch>('seal_audit_export', {
      events,
      filter,
      after,
      more,
      organisationName,
      acceptDifferences,
    }),
  commitAuditCheckpoint: (head: string) => call<null>('commit_audit_checkpoint', { head }),
  saveAccessReview: (review: unknown) => call<null>('save_access_review', { review }),
  loadAccessReview: () => call<unknown>('load_access_review'),
  discardAccessReview: () => call<null>('discard_access_review'),
  listSharedFolders: () => call<Folder[]>('list_shared_folders'),
  keyedFolders: () => call<string[]>('keyed_folders'),
  createSharedFolder: (name: string) => call<string>('create_shared_folder', { name }),
  deleteSharedFolder: (folderId: string) => call<null>('delete_shared_folder', { folderId }),
  setMember: (folderId: string, grant: MemberGrant) => call<null>('set_member', { folderId, grant }),
  removeMember: (folderId: string, userId: string) => call<null>('remove_member', { folderId, userId }),
  pinnedKeys: () => call<KeyPins>('pinned_keys'),
  ownSharingKey: () => call<OwnSharingKey>('own_sharing_key'),
  acceptSharingKey: (userId: string, publicKey: string, email: string | null) =>
    call<KeyPin>('accept_sharing_key', { userId, publicKey, email }),
  listGroups: () => call<Group[]>('list_groups'),
  createGroup: (name: string) => call<null>('create_group', { name }),
  deleteGroup: (groupId: string) => call<null>('delete_group', { groupId }),
  setGroupMember: (groupId: string, userId: string, member: boolean) =>
    call<null>('set_group_member', { groupId, userId, member }),
  getSsoConfig: () => call<SsoSettings>('get_sso_config'),
  setSsoConfig: (config: SsoConfigSent) => call<null>('set_sso_config', { config }),
  testSsoConfig: () => call<SsoTestResult>('test_sso_config'),
  listScimTokens: () => call<ScimToken[]>('list_scim_tokens'),
  createScimToken: (name: string) => call<NewScimToken>('create_scim_token', { name }),
  deleteScimToken: (tokenId: string) => call<null>('delete_scim_token', { tokenId }),
  getPolicies: () => call<PolicyRecord>('get_policies'),
  setPolicies: (policies: PolicyRecord) => call<null>('set_policies', { policies }),
} satisfies PageCallers;
