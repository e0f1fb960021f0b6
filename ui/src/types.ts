// Records the console reads from the back end's answers.

export type Role = 'root_admin' | 'tenant_admin' | 'admin' | 'user';

export interface Status {
  signedIn: boolean;
  userId: string | null;
  email: string | null;
  serverUrl: string | null;
  tenantId: string | null;
  role: string | null;
}

export interface Crud {
  create: boolean;
  read: boolean;
  update: boolean;
  delete: boolean;
}

export interface Permissions {
  folders: Crud;
  users: Crud;
  groups: Crud;
}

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

export type TenantKind = 'standard' | 'public' | 'family';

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
}
