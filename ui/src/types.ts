// Records the console reads from the back end's answers.

export type Role = 'root_admin' | 'tenant_admin' | 'admin' | 'user';

export interface Status {
  signedIn: boolean;
  userId: string | null;
  email: string | null;
  serverUrl: string | null;
  tenantId: string | null;
  role: string | null;
  /** Only admin_status says these, and only while signed in. */
  locked?: boolean;
  autoLock?: AutoLock;
}

/** The idle lock: its minutes (the console's setting capped by the policy) and what is left. */
export interface AutoLock {
  locked: boolean;
  minutes: number;
  setting: number;
  policy: number;
  /** null while locked. */
  lockInSeconds: number | null;
}

export type PermissionResource = 'folders' | 'users' | 'groups';
export type PermissionOperation = 'create' | 'read' | 'update' | 'delete';

/** Delegated permissions as stored: a missing resource or operation is not granted. */
export type Permissions = Partial<Record<PermissionResource, Partial<Record<PermissionOperation, boolean>>>>;

export interface User {
  id: string;
  email: string;
  role: string;
  active: boolean;
  hasKeys: boolean;
  isAdmin: boolean;
  pendingDevices: number;
  permissions?: Permissions | null;
  publicKey?: string | null;
  /** The administrator whose key this account's vault key is escrowed to, when the server lists it. */
  escrowedTo?: string | null;
}

export interface FolderMember {
  userId: string;
  email: string;
  role: string;
}

export interface Folder {
  id: string;
  name: string;
  itemCount: number;
  updatedAt: string;
  members: FolderMember[];
}

export interface Group {
  id: string;
  name: string;
  memberIds: string[];
}

export interface Tenant {
  id: string;
  name: string;
  parentId: string | null;
  depth: number;
  isRoot: boolean;
  kind: string;
  domains: string[];
  users: number;
  folders: number;
  active: boolean;
  recoveryAdminId: string | null;
  ssoOnlyLogin: boolean;
}

export interface SsoAvailability {
  enabled: boolean;
  required: boolean;
  provider: string;
}

export interface SsoSession {
  state: string;
  email: string;
}

/** The key grant sent with `set_member`. */
export interface MemberGrant {
  userId: string;
  role: string;
  /** true: only the role of an existing member changes. */
  existing: boolean;
  /** Needed only when adding a member. */
  publicKey?: string | null;
  /** The e-mail listed with the key: the key must be the one pinned for this person. */
  email?: string;
}

/** `tenant_domains`: the e-mail domains an organisation has claimed. */
export interface TenantDomains {
  domains: string[];
}

/** `claim_domain`: the domain claimed and how many accounts moved in from Public. */
export interface DomainClaim {
  domain: string;
  moved: number;
}

/** `list_user_devices`: one enrolled device of a user. */
export interface Device {
  id: string;
  name: string;
  approved: boolean;
  publicKey?: string | null;
  createdAt?: string;
}

/** `pinned_keys`: an account's sharing key as this console first saw it (trust on first use). */
export interface KeyPin {
  fingerprint: string;
  /** YYYY-MM-DD (UTC) when it was pinned. */
  since: string;
  email?: string;
}

export type KeyPins = Record<string, KeyPin>;

/** `own_sharing_key`: this console's account and the sharing key it holds. */
export interface OwnSharingKey {
  userId: string;
  email: string;
  publicKey: string;
}

/** `list_audit`: one event, newest first. */
export interface AuditEvent {
  id: string;
  createdAt: string;
  actorEmail: string;
  action: string;
  targetName: string;
  detail: string;
  ip: string;
}

/** One event named by a continuity check. */
export interface AuditEventRef {
  id: string;
  createdAt: string;
}

/** How the server's log compares with the last full chained export of the organisation. */
export interface AuditContinuity {
  status: 'first' | 'unmatched' | 'unchanged' | 'differs' | 'filtered' | 'unreadable';
  message: string;
  since: string | null;
  missing: AuditEventRef[];
  changed: AuditEventRef[];
  inserted: AuditEventRef[];
  /** Differences the administrator accepted as the new baseline (only these move it). */
  accepted?: boolean;
}

/** `seal_audit_export` with `more`: this batch's lines, the events so far, the next's token. */
export interface SealedAuditBatch {
  text: string;
  count: number;
  next: string;
}

/** `seal_audit_export`: the chained file's text and what the continuity check found. */
export interface SealedAuditExport {
  text: string;
  count: number;
  head: string;
  continuity: AuditContinuity;
}

/** `get_sso_config`: the organisation's single sign-on settings, without the client secret. */
export interface SsoSettings {
  enabled: boolean;
  provider: string;
  issuer: string;
  clientId: string;
  clientSecretSet: boolean;
  enforce: boolean;
  domains: string[];
  redirectUri: string;
  scimBaseUrl: string;
}

/** The settings `set_sso_config` sends; the secret only when a new one was typed. */
export interface SsoConfigSent {
  enabled: boolean;
  provider: string;
  issuer: string;
  clientId: string;
  clientSecret?: string;
  enforce: boolean;
}

/** `test_sso_config`: whether the provider's discovery document was reached. */
export interface SsoTestResult {
  ok: boolean;
  authorizationEndpoint?: string;
  detail?: string;
}

/** `list_scim_tokens`: a provisioning token, never its secret. */
export interface ScimToken {
  id: string;
  name: string;
  createdAt: string;
  /** Empty when never used. */
  lastUsedAt: string;
}

/** `create_scim_token`: the new token with its secret, shown once. */
export interface NewScimToken {
  id: string;
  name: string;
  token: string;
  createdAt: string;
}

/** `get_policies` and `set_policies`: the organisation's client policies; unknown keys travel back unchanged. */
export interface PolicyRecord {
  minMasterPasswordLength: number;
  generatorMinLength: number;
  maxAutoLockMinutes: number;
  sharedFolderCreation: string;
  [other: string]: unknown;
}
