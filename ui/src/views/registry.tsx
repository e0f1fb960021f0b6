// Every view of the console, declared once: the tab bar, the `g` shortcuts, the command palette
// and the page root all read this list, in this order (the tabs' order, labels and letters are
// in view-list.ts).
import type { VNode } from 'preact';
import { requestIntent } from '../shared/intents';
import type { Folder, Group, Status, Tenant, User } from '../types';
import { AccessView } from './access/access-view';
import { AuditView } from './audit/audit-view';
import { FoldersView } from './folders/folders-view';
import { GroupsView } from './groups/groups-view';
import { IdentityView } from './identity/identity-view';
import { OverviewView } from './overview/overview-view';
import { CARD_TAB, type CardKey } from './overview/rules';
import { PoliciesView } from './policies/policies-view';
import { TenantsView } from './tenants/tenants-view';
import { UsersView } from './users/users-view';
import { tabOf } from './view-list';

/** The lists the root loads together and hands to the views. */
export interface SharedLists {
  users: User[];
  folders: Folder[];
  groups: Group[];
  keyedFolders: string[];
  tenants: Tenant[];
}

/** What the root offers a view; each view's `render` takes the parts it needs. */
export interface ViewRoot {
  status: Status;
  lists: SharedLists;
  activeTenant: string | null;
  /** Some load of the shared lists is running. */
  loading: boolean;
  refresh: () => void;
  switchTenant: (tenantId: string) => Promise<boolean>;
  openView: (key: ViewKey) => void;
}

export interface ViewEntry {
  key: string;
  /** The tab's text; the palette offers the view and the shortcut help names it by it too. */
  label: string;
  /** The letter after `g` that opens the view. */
  go: string;
  render: (root: ViewRoot) => VNode;
}

export const VIEWS = [
  {
    ...tabOf('overview'),
    render: ({ status, lists, activeTenant, loading, openView }) => (
      <OverviewView
        lists={lists}
        userId={status.userId ?? ''}
        activeTenant={activeTenant}
        loading={loading}
        onOpen={(card: CardKey) => {
          openView(CARD_TAB[card]);
          requestIntent({ kind: 'attention', card });
        }}
      />
    ),
  },
  {
    ...tabOf('tenants'),
    render: ({ status, lists: { tenants, users }, activeTenant, switchTenant, refresh }) => (
      <TenantsView
        tenants={tenants}
        admins={users.filter((u) => u.isAdmin).map((u) => ({ id: u.id, email: u.email, hasKeys: u.hasKeys }))}
        activeTenant={activeTenant}
        canCreate={status.role === 'root_admin' || status.role === 'tenant_admin'}
        onSwitch={async (id: string) => {
          await switchTenant(id);
        }}
        refresh={refresh}
      />
    ),
  },
  {
    ...tabOf('folders'),
    render: ({ lists: { folders, users, keyedFolders }, refresh }) => (
      <FoldersView folders={folders} users={users} keyed={keyedFolders} refresh={refresh} />
    ),
  },
  {
    ...tabOf('users'),
    render: ({ status, lists: { users, folders, groups, tenants }, activeTenant, refresh }) => (
      <UsersView
        users={users}
        folders={folders}
        groups={groups}
        tenants={tenants}
        activeTenant={activeTenant}
        email={status.email ?? ''}
        userId={status.userId ?? ''}
        role={status.role ?? ''}
        recoveryAdminId={tenants.find((t) => t.id === activeTenant)?.recoveryAdminId ?? ''}
        refresh={refresh}
      />
    ),
  },
  {
    ...tabOf('groups'),
    render: ({ lists: { groups, users }, refresh }) => <GroupsView groups={groups} users={users} refresh={refresh} />,
  },
  {
    ...tabOf('identity'),
    render: ({ activeTenant }) => <IdentityView activeTenant={activeTenant} />,
  },
  {
    ...tabOf('policies'),
    render: ({ activeTenant }) => <PoliciesView activeTenant={activeTenant} />,
  },
  {
    ...tabOf('access'),
    render: ({ status, lists, activeTenant, refresh }) => (
      <AccessView
        lists={lists}
        activeTenant={activeTenant}
        selfId={status.userId ?? ''}
        selfEmail={status.email ?? ''}
        refresh={refresh}
      />
    ),
  },
  {
    ...tabOf('audit'),
    render: ({ status, lists: { tenants }, activeTenant }) => (
      <AuditView
        activeTenant={activeTenant}
        organisationName={tenants.find((t) => t.id === (activeTenant ?? status.tenantId))?.name ?? ''}
      />
    ),
  },
] as const satisfies readonly ViewEntry[];

export type ViewKey = (typeof VIEWS)[number]['key'];

/** The view a key names; every key in the union has one. */
export function viewOf(key: ViewKey): (typeof VIEWS)[number] {
  return VIEWS.find((v) => v.key === key) ?? VIEWS[0];
}
