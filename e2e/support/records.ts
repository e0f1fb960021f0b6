// The records the back end's commands answer, as the page itself reads them: a test that reads
// a list through `servers.ipc` names them from here.
export type {
  AuditEvent,
  Folder as FolderRecord,
  Group as GroupRecord,
  Tenant as TenantRecord,
  User as UserRecord,
} from '../../ui/src/types';
