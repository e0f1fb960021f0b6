import { useMemo, useState } from 'preact/hooks';
import { AdminApi } from '../api';
import type { Tenant } from '../types';
import { runChange } from '../shared/change';
import { Dialog, DialogActions } from '../shared/dialog';
import { FactList } from '../shared/factlist';
import { SearchBox } from '../shared/searchbox';
import { PagedFilter, Pager } from '../shared/paging';
import { Badge } from '../shared/badge';
import { Empty, Field, Hint, Notice, Pane } from '../shared/ui';
import { IconChevron, IconPlus, IconTrash, IconWarning } from '../shared/icons';
import {
  allFolded,
  descendantCounts,
  parentIds,
  parseDomains,
  rootIdOf,
  tenantSearchText,
  visibleTenants,
} from './tenant-tree';
import './views.css';

export interface TenantAdmin {
  id: string;
  email: string;
  hasKeys: boolean;
}

export interface TenantsViewProps {
  tenants: Tenant[];
  admins: TenantAdmin[];
  activeTenant: string | null;
  canCreate: boolean;
  onSwitch: (id: string) => Promise<void>;
  refresh: () => void;
}

export function TenantsView({ tenants, admins, activeTenant, canCreate, onSwitch, refresh }: TenantsViewProps) {
  const [newName, setNewName] = useState('');
  const [newParent, setNewParent] = useState('');
  const [editing, setEditing] = useState<Tenant | null>(null);
  const [confirmDelete, setConfirmDelete] = useState<string | null>(null);
  const [collapsed, setCollapsed] = useState<ReadonlySet<string>>(new Set());

  const rootId = rootIdOf(tenants);
  const root = tenants.find((t) => t.id === rootId);
  const parents = useMemo(() => parentIds(tenants), [tenants]);
  const descendants = useMemo(() => descendantCounts(tenants), [tenants]);
  const visible = useMemo(() => visibleTenants(tenants, collapsed), [tenants, collapsed]);
  const folded = allFolded(parents, collapsed);

  const create = async () => {
    const name = newName.trim();
    if (!name) return;
    await runChange(() => AdminApi.createTenant(name, newParent || rootId), `Created ${name}`, refresh);
    setNewName('');
  };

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

  const remove = async (t: Tenant) => {
    await runChange(() => AdminApi.deleteTenant(t.id), `Deleted ${t.name}`, refresh);
    setConfirmDelete(null);
  };

  return (
    <PagedFilter items={visible} text={tenantSearchText} pageSize={10}>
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
          {canCreate && (
            <div class="card tenants-create">
              <div class="add-row">
                <label class="sr-only" for="tenant-new-name">
                  New tenant name
                </label>
                <input
                  id="tenant-new-name"
                  class="input"
                  type="text"
                  placeholder="New tenant name (e.g. Acme Corp)"
                  value={newName}
                  onInput={(e) => setNewName(e.currentTarget.value)}
                />
                <label class="sr-only" for="tenant-new-parent">
                  Parent organisation
                </label>
                <select
                  id="tenant-new-parent"
                  class="input tenants-parent"
                  value={newParent}
                  onChange={(e) => setNewParent(e.currentTarget.value)}
                >
                  <option value="">under {root ? root.name : 'root'}</option>
                  {tenants
                    .filter((t) => t.id !== rootId)
                    .map((t) => (
                      <option key={t.id} value={t.id}>
                        under {t.name}
                      </option>
                    ))}
                </select>
                <button class="btn primary" disabled={newName.trim() === ''} onClick={() => void create()}>
                  <IconPlus size={14} /> Create tenant
                </button>
              </div>
            </div>
          )}

          <table class="table">
            <thead>
              <tr>
                <th>Organisation</th>
                <th style={{ width: '260px' }}>Email domains</th>
                <th style={{ width: '90px' }}>Users</th>
                <th style={{ width: '100px' }}>Folders</th>
                <th style={{ width: '130px' }}>Status</th>
                <th style={{ width: '360px' }} aria-label="Actions" />
              </tr>
            </thead>
            <tbody>
              {p.rows.map((t) => {
                const isActive = t.id === activeTenant;
                const hasKids = parents.has(t.id);
                const isFolded = collapsed.has(t.id);
                const domains = (t.domains ?? []).join(', ');
                return (
                  <tr key={t.id} class={isActive ? 'row-active' : undefined} data-tenant={t.id}>
                    <td>
                      <div class="tenant-name" style={{ paddingLeft: `${20 * Math.max(0, t.depth)}px` }}>
                        {hasKids ? (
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
                        {t.depth > 0 && <span class="faint">└ </span>}
                        <strong>{t.name}</strong>
                        {t.isRoot && <Badge kind="admin">root</Badge>}
                        {t.kind === 'public' && <Badge>public</Badge>}
                        {t.kind === 'family' && <Badge>family</Badge>}
                        {isFolded && <Badge>{`${descendants.get(t.id) ?? 0} hidden`}</Badge>}
                      </div>
                    </td>
                    <td>
                      {domains ? (
                        <div class="mono ellipsis tenant-domains" title={domains}>
                          {domains}
                        </div>
                      ) : (
                        <span class="faint">—</span>
                      )}
                    </td>
                    <td class="num">{t.users}</td>
                    <td class="num">{t.folders}</td>
                    <td>{t.active ? <Badge kind="ok">active</Badge> : <Badge kind="warn">suspended</Badge>}</td>
                    <td>
                      <div class="row-actions">
                        {isActive ? (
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
                            {confirmDelete === t.id ? (
                              <>
                                <button class="btn ghost small" onClick={() => setConfirmDelete(null)}>
                                  Cancel
                                </button>
                                <button class="btn danger small" onClick={() => void remove(t)}>
                                  <IconTrash size={14} /> Confirm
                                </button>
                              </>
                            ) : (
                              <button
                                class="btn danger small"
                                aria-label={`Delete ${t.name}`}
                                title="Delete"
                                onClick={() => setConfirmDelete(t.id)}
                              >
                                <IconTrash size={14} />
                              </button>
                            )}
                          </>
                        )}
                      </div>
                    </td>
                  </tr>
                );
              })}
            </tbody>
          </table>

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

interface TenantEditDialogProps {
  tenant: Tenant;
  tenants: Tenant[];
  admins: TenantAdmin[];
  isActive: boolean;
  refresh: () => void;
  onClose: () => void;
}

export function TenantEditDialog({ tenant, tenants, admins, isActive, refresh, onClose }: TenantEditDialogProps) {
  const [name, setName] = useState(tenant.name);
  const [domainsText, setDomainsText] = useState((tenant.domains ?? []).join(', '));
  // Re-render after a refused immediate change so a refused choice snaps back to the stored value.
  const [, bump] = useState(0);
  const keyedAdmins = admins.filter((a) => a.hasKeys);
  const parent = tenant.parentId ? tenants.find((t) => t.id === tenant.parentId) : undefined;

  const save = async () => {
    const trimmed = name.trim();
    const rename = trimmed !== '' && trimmed !== tenant.name;
    const domains = parseDomains(domainsText);
    await runChange(
      async () => {
        if (rename) await AdminApi.updateTenant(tenant.id, trimmed, null);
        await AdminApi.setTenantDomains(tenant.id, domains);
      },
      `Saved ${rename ? trimmed : tenant.name}`,
      refresh,
    );
    onClose();
  };

  const claim = async (domain: string) => {
    await runChange(() => AdminApi.claimDomain(tenant.id, domain), `Swept ${domain} accounts from Public`, refresh);
    onClose();
  };

  const setRecovery = async (userId: string) => {
    const ok = await runChange(
      () => AdminApi.setRecoveryAdmin(tenant.id, userId || null),
      userId ? 'Account recovery enabled' : 'Account recovery turned off',
      refresh,
    );
    if (!ok) bump((n) => n + 1);
  };

  const setSsoOnly = async (enabled: boolean) => {
    const ok = await runChange(
      () => AdminApi.setSSOOnlyLogin(tenant.id, enabled),
      enabled ? 'Members may now sign in without a master password' : 'Passwordless sign-in withdrawn',
      refresh,
    );
    if (!ok) bump((n) => n + 1);
  };

  const savedDomains = tenant.domains ?? [];

  return (
    <Dialog
      title="Edit organisation"
      onClose={onClose}
      subject={
        <FactList
          facts={[
            ['Organisation', <strong>{tenant.name}</strong>],
            ['Parent', tenant.isRoot ? <span class="faint">root</span> : parent ? parent.name : '—'],
            ['Users', String(tenant.users)],
            ['Shared folders', String(tenant.folders)],
            ['Status', tenant.active ? <Badge kind="ok">active</Badge> : <Badge kind="warn">suspended</Badge>],
          ]}
        />
      }
    >
      <div class="form-stack">
        <Field label="Name" id="tenant-edit-name">
          <input
            id="tenant-edit-name"
            class="input"
            type="text"
            value={name}
            autofocus
            onInput={(e) => setName(e.currentTarget.value)}
          />
        </Field>
        <Field
          label="Email domains"
          id="tenant-edit-domains"
          hint="Comma-separated. A self-service signup at one of these addresses joins this organisation instead of the Public catch-all. A domain belongs to exactly one tenant."
        >
          <input
            id="tenant-edit-domains"
            class="input mono"
            type="text"
            spellcheck={false}
            placeholder="acme.example, acme-corp.example"
            value={domainsText}
            onInput={(e) => setDomainsText(e.currentTarget.value)}
          />
        </Field>
        {tenant.kind === 'standard' && savedDomains.length > 0 && (
          <Field
            label="Claim existing accounts from Public"
            hint="Moves everyone in the Public catch-all whose address is at that domain into this organisation. Save any new domains first."
          >
            <div class="button-row">
              {savedDomains.map((d) => (
                <button key={d} class="btn ghost small" onClick={() => void claim(d)}>
                  Claim @{d}
                </button>
              ))}
            </div>
          </Field>
        )}
        <DialogActions>
          <button class="btn ghost" onClick={onClose}>
            Cancel
          </button>
          <button class="btn primary" onClick={() => void save()}>
            Save changes
          </button>
        </DialogActions>

        <hr class="separator" />
        <h3 class="subheading">Security</h3>
        {isActive ? (
          <>
            <Field
              label="Recovery administrator"
              id="tenant-recovery-admin"
              hint="Members' clients seal a copy of their vault key to this administrator's key, so only they can start a recovery — never the server. It means someone in your organisation can open a member's vault; say so plainly. Only administrators who have signed in at least once can be nominated."
            >
              <select
                id="tenant-recovery-admin"
                class="input"
                value={tenant.recoveryAdminId ?? ''}
                onChange={(e) => void setRecovery(e.currentTarget.value)}
              >
                <option value="">off — a forgotten master password cannot be recovered</option>
                {keyedAdmins.map((a) => (
                  <option key={a.id} value={a.id}>
                    {a.email}
                  </option>
                ))}
              </select>
            </Field>
            <div class="field">
              <label class="check">
                <input
                  type="checkbox"
                  checked={tenant.ssoOnlyLogin === true}
                  onChange={(e) => void setSsoOnly(e.currentTarget.checked)}
                />{' '}
                Allow signing in with single sign-on alone
              </label>
              <Hint>
                Members' vaults then open from an approved device key instead of a master password. The vault's safety
                on a stolen laptop becomes the safety of the system keystore holding that key. Turning this off
                withdraws passwordless access at once.
              </Hint>
            </div>
            {keyedAdmins.length === 0 && (
              <Notice icon={<IconWarning size={15} />}>
                No administrator in this organisation has signed in from a Quillet client yet, so there is no key to
                seal to. Recovery cannot be turned on until one has.
              </Notice>
            )}
          </>
        ) : (
          <Notice icon={<IconWarning size={15} />}>
            Choose <strong>Manage</strong> on this organisation first to edit its recovery administrator and
            passwordless sign-in — those settings read its own members.
          </Notice>
        )}
      </div>
    </Dialog>
  );
}
