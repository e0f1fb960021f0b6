// Editing one organisation: its name and domains, and once managed, its security settings.
import { useState } from 'preact/hooks';
import { AdminApi } from '../../api';
import type { Tenant } from '../../types';
import { runChange } from '../../shared/change';
import { Dialog, DialogActions } from '../../shared/dialog';
import { FactList } from '../../shared/factlist';
import { Badge } from '../../shared/badge';
import { CODE_TEXT, LabelledField } from '../../shared/labelled-field';
import { Field, Hint, Notice } from '../../shared/ui';
import { IconWarning } from '../../shared/icons';
import { parseDomains } from './tenant-tree';

/** An administrator who could be nominated for account recovery. */
export interface TenantAdmin {
  id: string;
  email: string;
  hasKeys: boolean;
}

export interface TenantEditDialogProps {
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
      () => AdminApi.setSsoOnlyLogin(tenant.id, enabled),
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
        <LabelledField label="Name" id="tenant-edit-name" type="text" value={name} autofocus onValue={setName} />
        <LabelledField
          label="Email domains"
          id="tenant-edit-domains"
          hint="Comma-separated. A self-service signup at one of these addresses joins this organisation instead of the Public catch-all. A domain belongs to exactly one tenant."
          {...CODE_TEXT}
          placeholder="acme.example, acme-corp.example"
          value={domainsText}
          onValue={setDomainsText}
        />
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
