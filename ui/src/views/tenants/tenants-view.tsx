// The Tenants tab: the organisation tree as a folding, searchable table.
import { useMemo, useState } from 'preact/hooks';
import { AdminApi } from '../../api';
import type { Tenant } from '../../types';
import { runChange } from '../../shared/change';
import { SearchBox } from '../../shared/searchbox';
import { PagedFilter, Pager } from '../../shared/paging';
import { Badge } from '../../shared/badge';
import { ConfirmButton } from '../../shared/confirm-button';
import { Table, sortables, type Column } from '../../shared/table';
import { useTableSort } from '../../shared/sort';
import { Empty, Notice, Pane } from '../../shared/ui';
import { IconChevron, IconTrash, IconWarning } from '../../shared/icons';
import { allFolded, descendantCounts, parentIds, rootIdOf, tenantSearchText, visibleTenants } from './tenant-tree';
import { TenantCreate } from './tenant-create';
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

  const nameCell = (t: Tenant) => {
    const isFolded = collapsed.has(t.id);
    // Sorted rows leave the tree's order, so they are drawn flat.
    const depth = sorted ? 0 : Math.max(0, t.depth);
    return (
      // The indent follows the depth, which no fixed rule in the stylesheet can.
      <div class="tenant-name" style={{ paddingLeft: `${20 * depth}px` }}>
        {parents.has(t.id) ? (
          <button
            class="fold-toggle"
            aria-expanded={!isFolded}
            aria-label={isFolded ? `Expand ${t.name}` : `Collapse ${t.name}`}
            title={isFolded ? 'Expand subtree' : 'Collapse subtree'}
            onClick={() => toggleFold(t.id)}
          >
            <IconChevron open={!isFolded} />
          </button>
        ) : (
          <span class="fold-spacer" />
        )}
        {depth > 0 && (
          <span class="faint" aria-hidden="true">
            └{' '}
          </span>
        )}
        <strong>{t.name}</strong>
        {/* The tree's nesting, for screen readers; sorted rows are flat. */}
        {!sorted && <span class="sr-only">, level {depth + 1}</span>}
        {t.isRoot && <Badge kind="admin">root</Badge>}
        {t.kind === 'public' && <Badge>public</Badge>}
        {t.kind === 'family' && <Badge>family</Badge>}
        {isFolded && <Badge>{`${descendants.get(t.id) ?? 0} hidden`}</Badge>}
      </div>
    );
  };

  const domainsCell = (t: Tenant) => {
    const domains = (t.domains ?? []).join(', ');
    if (!domains) return <span class="faint">—</span>;
    return (
      <div class="mono ellipsis tenant-domains" title={domains}>
        {domains}
      </div>
    );
  };

  const actions = (t: Tenant) => (
    <div class="row-actions">
      {t.id === activeTenant ? (
        <Badge kind="admin">managing</Badge>
      ) : (
        <button class="btn small" onClick={() => void onSwitch(t.id)}>
          Manage
        </button>
      )}
      <button class="btn ghost small" onClick={() => setEditing(t)}>
        Edit
      </button>
      {!t.isRoot && (
        <>
          <button class="btn ghost small" onClick={() => void setActive(t)}>
            {t.active ? 'Suspend' : 'Reactivate'}
          </button>
          <ConfirmButton
            label={`Delete ${t.name}`}
            title="Delete"
            confirm={
              <>
                <IconTrash size={14} /> Confirm
              </>
            }
            armed={confirmDelete === t.id}
            onArmedChange={(armed) => setConfirmDelete(armed ? t.id : null)}
            onConfirm={() => remove(t)}
          >
            <IconTrash size={14} />
          </ConfirmButton>
        </>
      )}
    </div>
  );

  const columns: Column<Tenant>[] = [
    { header: 'Organisation', cell: nameCell, sortBy: (t) => t.name },
    { header: 'Email domains', width: 260, cell: domainsCell, sortBy: (t) => (t.domains ?? []).join(', ') },
    { header: 'Users', width: 90, cellClass: 'num', cell: (t) => t.users, sortBy: (t) => t.users },
    { header: 'Folders', width: 100, cellClass: 'num', cell: (t) => t.folders, sortBy: (t) => t.folders },
    {
      header: 'Status',
      width: 130,
      cell: (t) => (t.active ? <Badge kind="ok">active</Badge> : <Badge kind="warn">suspended</Badge>),
      sortBy: (t) => (t.active ? 'active' : 'suspended'),
    },
    { label: 'Actions', width: 360, cell: actions },
  ];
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
