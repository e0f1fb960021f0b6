// The Tenants tab: the organisation tree as a folding, searchable table; its columns and row actions live beside it.
import { useMemo, useState } from 'preact/hooks';
import { AdminApi } from '../../api';
import type { Tenant } from '../../types';
import { runChange } from '../../shared/change';
import { SearchBox } from '../../shared/searchbox';
import { PagedFilter, Pager } from '../../shared/paging';
import { Table, sortables } from '../../shared/table';
import { useTableSort } from '../../shared/sort';
import { Empty, Notice, Pane } from '../../shared/ui';
import { IconWarning } from '../../shared/icons';
import { allFolded, descendantCounts, parentIds, rootIdOf, tenantSearchText, visibleTenants } from './tenant-tree';
import { TenantCreate } from './tenant-create';
import { tenantsColumns } from './tenants-columns';
import { TenantRowActions } from './tenant-row-actions';
import { TenantEditDialog, type TenantAdmin } from './tenant-edit-dialog';
import { PresetBar, useAttentionPreset } from '../overview/preset';
import { tenantRule } from '../overview/rules';
import '../views.css';

export interface TenantsViewProps {
  tenants: Tenant[];
  admins: TenantAdmin[];
  activeTenant: string | null;
  canCreate: boolean;
  onSwitch: (id: string) => Promise<void>;
  refresh: () => void;
}

export function TenantsView({ tenants, admins, activeTenant, canCreate, onSwitch, refresh }: TenantsViewProps) {
  const [editing, setEditing] = useState<Tenant | null>(null);
  // One deletion at a time waits for its confirmation.
  const [confirmDelete, setConfirmDelete] = useState<string | null>(null);
  const [collapsed, setCollapsed] = useState<ReadonlySet<string>>(new Set());

  const rootId = rootIdOf(tenants);
  const parents = useMemo(() => parentIds(tenants), [tenants]);
  const descendants = useMemo(() => descendantCounts(tenants), [tenants]);
  // An Overview card's filter shows exactly the organisations it counted, folded or not.
  const [preset, clearPreset] = useAttentionPreset('tenants');
  const visible = useMemo(
    () => (preset ? tenants.filter(tenantRule()) : visibleTenants(tenants, collapsed)),
    [preset, tenants, collapsed],
  );
  const folded = allFolded(parents, collapsed);

  const toggleFold = (id: string) => {
    const next = new Set(collapsed);
    if (next.has(id)) next.delete(id);
    else next.add(id);
    setCollapsed(next);
  };

  const setActive = (t: Tenant) =>
    runChange(
      () => AdminApi.updateTenant(t.id, null, !t.active),
      t.active ? `Suspended ${t.name}` : `Reactivated ${t.name}`,
      refresh,
    );

  // The question closes whether or not the deletion went through.
  const remove = async (t: Tenant) => {
    await runChange(() => AdminApi.deleteTenant(t.id), `Deleted ${t.name}`, refresh);
    return true;
  };

  const actions = (t: Tenant) => (
    <TenantRowActions
      tenant={t}
      managing={t.id === activeTenant}
      deleteArmed={confirmDelete === t.id}
      onManage={() => void onSwitch(t.id)}
      onEdit={() => setEditing(t)}
      onSetActive={() => void setActive(t)}
      onDeleteArmed={(armed) => setConfirmDelete(armed ? t.id : null)}
      onDelete={() => remove(t)}
    />
  );

  const columns = tenantsColumns({
    parents,
    collapsed,
    descendants,
    sorted: () => sorted,
    onToggleFold: toggleFold,
    actions,
  });
  const sort = useTableSort('tenants', sortables(columns), visible);
  const sorted = sort.state !== null;

  return (
    <PagedFilter items={sort.rows} text={tenantSearchText} sizeName="tenants">
      {(p) => (
        <Pane
          title="Tenants"
          controls={
            <>
              {parents.size > 0 && (
                <button class="btn ghost small" onClick={() => setCollapsed(folded ? new Set() : new Set(parents))}>
                  {folded ? 'Expand all' : 'Collapse all'}
                </button>
              )}
              <SearchBox
                value={p.query}
                placeholder="Search name or domain…"
                label="Search organisations"
                onInput={(v) => {
                  if (v.trim() !== '' && collapsed.size > 0) setCollapsed(new Set());
                  p.setQuery(v);
                }}
              />
            </>
          }
          description={
            <>
              Each tenant is a separate organisation with its own users, groups, shared folders, policies, and identity
              provider. Nothing crosses between them. You can administer the organisations below, but you can only{' '}
              <em>read</em> a shared folder you hold a key for — managing a tenant never grants access to its secrets.
            </>
          }
        >
          {canCreate && <TenantCreate tenants={tenants} rootId={rootId} refresh={refresh} />}
          {preset && <PresetBar card={preset} count={visible.length} onClear={clearPreset} />}

          <Table
            columns={columns}
            sort={sort}
            rows={p.rows}
            rowKey={(t) => t.id}
            rowAttributes={(t) => ({ class: t.id === activeTenant ? 'row-active' : undefined, 'data-tenant': t.id })}
          />

          {tenants.length > 0 && p.matches === 0 && <Empty>No organisations match “{p.query}”.</Empty>}
          <Pager paging={p} noun="organisations" />
          {!canCreate && (
            <Notice icon={<IconWarning size={15} />}>
              Your administrator account is scoped to a single organisation, so you cannot create or remove tenants.
              That requires an account with tree scope on a parent tenant.
            </Notice>
          )}
          <p class="view-text">
            Select <strong>Edit</strong> on an organisation to rename it, claim the email domains that route its
            signups, and — once you are managing it — set its recovery administrator and passwordless sign-in. A tenant
            can only be deleted once it is empty; suspending is the reversible alternative.
          </p>

          {editing && (
            <TenantEditDialog
              tenant={tenants.find((t) => t.id === editing.id) ?? editing}
              tenants={tenants}
              admins={admins}
              isActive={editing.id === activeTenant}
              refresh={refresh}
              onClose={() => setEditing(null)}
            />
          )}
        </Pane>
      )}
    </PagedFilter>
  );
}
