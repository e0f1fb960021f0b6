// Generated from backend/include/quillet/backend/page_contract.hpp and the command table
// by quillet_page_contract_gen. Do not edit: after changing either, run
//   build/debug/backend/quillet_page_contract_gen ui/src/generated/page-contract.ts
import type { MemberGrant } from '../types';

/** The largest call either console takes. */
export const MAX_CALL_BYTES = 1048576;
/** One host_save_file call. */
export const MAX_SAVE_CALL_BYTES = 16777216;
/** A file the window puts together from pieces. */
export const MAX_SAVED_FILE_BYTES = 268435456;
/** An access review, saved or carried on from a file. */
export const MAX_REVIEW_BYTES = 8388608;

/** The calls only the window answers. */
export const HOST_CALLS = { capabilities: 'host_capabilities', saveFile: 'host_save_file' } as const;

/** Every command's parameters, in the order the table reads its arguments. */
export interface CommandParameters {
  admin_status: [];
  admin_login: [serverUrl: string, email: string, masterPassword: string];
  admin_logout: [];
  admin_sso_availability: [serverUrl: string, email: string];
  admin_sso_login: [serverUrl: string, email: string];
  admin_sso_complete: [masterPassword: string];
  lock_console: [];
  unlock_console: [masterPassword: string];
  console_activity: [];
  set_auto_lock: [minutes: never];
  set_active_tenant: [tenantId: string | null];
  list_tenants: [];
  create_tenant: [name: string, parentId: string | null];
  update_tenant: [tenantId: string, name: string | null, active: boolean | null];
  delete_tenant: [tenantId: string];
  tenant_domains: [tenantId: string];
  set_tenant_domains: [tenantId: string, domains: string[]];
  claim_domain: [tenantId: string, domain: string];
  move_user: [userId: string, targetTenantId: string];
  set_recovery_admin: [tenantId: string, userId: string | null];
  issue_recovery_code: [userId: string];
  set_sso_only_login: [tenantId: string, enabled: boolean];
  list_user_devices: [userId: string];
  approve_user_device: [userId: string, deviceId: string, publicKey: string | null];
  set_user_role: [userId: string, role: string];
  set_user_permissions: [userId: string, permissions: never];
  set_user_active: [userId: string, active: boolean];
  list_users: [];
  list_shared_folders: [];
  keyed_folders: [];
  create_shared_folder: [name: string];
  delete_shared_folder: [folderId: string];
  set_member: [folderId: string, grant: MemberGrant];
  remove_member: [folderId: string, userId: string];
  pinned_keys: [];
  own_sharing_key: [];
  accept_sharing_key: [userId: string, publicKey: string, email: string | null];
  list_audit: [query: string];
  seal_audit_export: [events: never, filter: string, after: string | null, more: boolean | null, organisationName: string | null, acceptDifferences: boolean | null];
  commit_audit_checkpoint: [head: string];
  save_access_review: [review: never];
  load_access_review: [];
  discard_access_review: [];
  list_groups: [];
  create_group: [name: string];
  delete_group: [groupId: string];
  set_group_member: [groupId: string, userId: string, member: boolean];
  get_sso_config: [];
  set_sso_config: [config: never];
  test_sso_config: [];
  list_scim_tokens: [];
  create_scim_token: [name: string];
  delete_scim_token: [tokenId: string];
  get_policies: [];
  set_policies: [policies: never];
}

/** Every command's argument keys, in the order the table reads them. */
export const COMMAND_KEYS: { [C in keyof CommandParameters]: readonly string[] } = {
  admin_status: [],
  admin_login: ['serverUrl', 'email', 'masterPassword'],
  admin_logout: [],
  admin_sso_availability: ['serverUrl', 'email'],
  admin_sso_login: ['serverUrl', 'email'],
  admin_sso_complete: ['masterPassword'],
  lock_console: [],
  unlock_console: ['masterPassword'],
  console_activity: [],
  set_auto_lock: ['minutes'],
  set_active_tenant: ['tenantId'],
  list_tenants: [],
  create_tenant: ['name', 'parentId'],
  update_tenant: ['tenantId', 'name', 'active'],
  delete_tenant: ['tenantId'],
  tenant_domains: ['tenantId'],
  set_tenant_domains: ['tenantId', 'domains'],
  claim_domain: ['tenantId', 'domain'],
  move_user: ['userId', 'targetTenantId'],
  set_recovery_admin: ['tenantId', 'userId'],
  issue_recovery_code: ['userId'],
  set_sso_only_login: ['tenantId', 'enabled'],
  list_user_devices: ['userId'],
  approve_user_device: ['userId', 'deviceId', 'publicKey'],
  set_user_role: ['userId', 'role'],
  set_user_permissions: ['userId', 'permissions'],
  set_user_active: ['userId', 'active'],
  list_users: [],
  list_shared_folders: [],
  keyed_folders: [],
  create_shared_folder: ['name'],
  delete_shared_folder: ['folderId'],
  set_member: ['folderId', 'grant'],
  remove_member: ['folderId', 'userId'],
  pinned_keys: [],
  own_sharing_key: [],
  accept_sharing_key: ['userId', 'publicKey', 'email'],
  list_audit: ['query'],
  seal_audit_export: ['events', 'filter', 'after', 'more', 'organisationName', 'acceptDifferences'],
  commit_audit_checkpoint: ['head'],
  save_access_review: ['review'],
  load_access_review: [],
  discard_access_review: [],
  list_groups: [],
  create_group: ['name'],
  delete_group: ['groupId'],
  set_group_member: ['groupId', 'userId', 'member'],
  get_sso_config: [],
  set_sso_config: ['config'],
  test_sso_config: [],
  list_scim_tokens: [],
  create_scim_token: ['name'],
  delete_scim_token: ['tokenId'],
  get_policies: [],
  set_policies: ['policies'],
};

/** A call of one command by name with exactly its arguments. */
export interface CommandCall {
  <T>(name: 'admin_status'): Promise<T>;
  <T>(name: 'admin_login', args: { serverUrl: string; email: string; masterPassword: string }): Promise<T>;
  <T>(name: 'admin_logout'): Promise<T>;
  <T>(name: 'admin_sso_availability', args: { serverUrl: string; email: string }): Promise<T>;
  <T>(name: 'admin_sso_login', args: { serverUrl: string; email: string }): Promise<T>;
  <T>(name: 'admin_sso_complete', args: { masterPassword: string }): Promise<T>;
  <T>(name: 'lock_console'): Promise<T>;
  <T>(name: 'unlock_console', args: { masterPassword: string }): Promise<T>;
  <T>(name: 'console_activity'): Promise<T>;
  <T>(name: 'set_auto_lock', args: { minutes: unknown }): Promise<T>;
  <T>(name: 'set_active_tenant', args: { tenantId: string | null }): Promise<T>;
  <T>(name: 'list_tenants'): Promise<T>;
  <T>(name: 'create_tenant', args: { name: string; parentId: string | null }): Promise<T>;
  <T>(name: 'update_tenant', args: { tenantId: string; name: string | null; active: boolean | null }): Promise<T>;
  <T>(name: 'delete_tenant', args: { tenantId: string }): Promise<T>;
  <T>(name: 'tenant_domains', args: { tenantId: string }): Promise<T>;
  <T>(name: 'set_tenant_domains', args: { tenantId: string; domains: string[] }): Promise<T>;
  <T>(name: 'claim_domain', args: { tenantId: string; domain: string }): Promise<T>;
  <T>(name: 'move_user', args: { userId: string; targetTenantId: string }): Promise<T>;
  <T>(name: 'set_recovery_admin', args: { tenantId: string; userId: string | null }): Promise<T>;
  <T>(name: 'issue_recovery_code', args: { userId: string }): Promise<T>;
  <T>(name: 'set_sso_only_login', args: { tenantId: string; enabled: boolean }): Promise<T>;
  <T>(name: 'list_user_devices', args: { userId: string }): Promise<T>;
  <T>(name: 'approve_user_device', args: { userId: string; deviceId: string; publicKey: string | null }): Promise<T>;
  <T>(name: 'set_user_role', args: { userId: string; role: string }): Promise<T>;
  <T>(name: 'set_user_permissions', args: { userId: string; permissions: unknown }): Promise<T>;
  <T>(name: 'set_user_active', args: { userId: string; active: boolean }): Promise<T>;
  <T>(name: 'list_users'): Promise<T>;
  <T>(name: 'list_shared_folders'): Promise<T>;
  <T>(name: 'keyed_folders'): Promise<T>;
  <T>(name: 'create_shared_folder', args: { name: string }): Promise<T>;
  <T>(name: 'delete_shared_folder', args: { folderId: string }): Promise<T>;
  <T>(name: 'set_member', args: { folderId: string; grant: MemberGrant }): Promise<T>;
  <T>(name: 'remove_member', args: { folderId: string; userId: string }): Promise<T>;
  <T>(name: 'pinned_keys'): Promise<T>;
  <T>(name: 'own_sharing_key'): Promise<T>;
  <T>(name: 'accept_sharing_key', args: { userId: string; publicKey: string; email: string | null }): Promise<T>;
  <T>(name: 'list_audit', args: { query: string }): Promise<T>;
  <T>(name: 'seal_audit_export', args: { events: unknown; filter: string; after: string | null; more: boolean | null; organisationName: string | null; acceptDifferences: boolean | null }): Promise<T>;
  <T>(name: 'commit_audit_checkpoint', args: { head: string }): Promise<T>;
  <T>(name: 'save_access_review', args: { review: unknown }): Promise<T>;
  <T>(name: 'load_access_review'): Promise<T>;
  <T>(name: 'discard_access_review'): Promise<T>;
  <T>(name: 'list_groups'): Promise<T>;
  <T>(name: 'create_group', args: { name: string }): Promise<T>;
  <T>(name: 'delete_group', args: { groupId: string }): Promise<T>;
  <T>(name: 'set_group_member', args: { groupId: string; userId: string; member: boolean }): Promise<T>;
  <T>(name: 'get_sso_config'): Promise<T>;
  <T>(name: 'set_sso_config', args: { config: unknown }): Promise<T>;
  <T>(name: 'test_sso_config'): Promise<T>;
  <T>(name: 'list_scim_tokens'): Promise<T>;
  <T>(name: 'create_scim_token', args: { name: string }): Promise<T>;
  <T>(name: 'delete_scim_token', args: { tokenId: string }): Promise<T>;
  <T>(name: 'get_policies'): Promise<T>;
  <T>(name: 'set_policies', args: { policies: unknown }): Promise<T>;
}
