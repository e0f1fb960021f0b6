// Provisioning from the directory: the SCIM address and the tokens the directory signs in with.
import { useState } from 'preact/hooks';
import { AdminApi } from '../../api';
import type { ScimToken, SsoSettings } from '../../types';
import { notify } from '../../shared/toast';
import { errorText } from '../../shared/errors';
import { Badge } from '../../shared/badge';
import { Table, type Column } from '../../shared/table';
import { LabelledField } from '../../shared/labelled-field';
import { Card, Notice } from '../../shared/ui';
import { IconPlus, IconTrash, IconWarning } from '../../shared/icons';
import { formatTime } from '../../shared/time';
import { timeValue } from '../../shared/sort';
import { countOf } from '../text';
import { copyText } from '../../shared/copy-button';
import { CopyField, selectAll } from './copy-field';

export interface ProvisioningCardProps {
  settings: SsoSettings;
  tokens: ScimToken[];
  /** After a token was made or revoked: the list is read again. */
  onChanged: () => void;
}

export function ProvisioningCard({ settings, tokens, onChanged }: ProvisioningCardProps) {
  // The new token's secret, shown until Done: it is never shown again.
  const [newToken, setNewToken] = useState<{ name: string; token: string } | null>(null);
  const [tokenName, setTokenName] = useState('');

  const generate = async () => {
    const name = tokenName.trim();
    if (!name) return;
    try {
      const created = await AdminApi.createScimToken(name);
      setNewToken({ name: created.name, token: created.token });
      setTokenName('');
      onChanged();
    } catch (e) {
      notify(errorText(e), 'error');
    }
  };

  const revoke = async (t: ScimToken) => {
    try {
      await AdminApi.deleteScimToken(t.id);
      notify(`Revoked ${t.name}`);
      onChanged();
    } catch (e) {
      notify(errorText(e), 'error');
    }
  };

  const columns: Column<ScimToken>[] = [
    { header: 'Name', cell: (t) => t.name, sortBy: (t) => t.name },
    {
      header: 'Created',
      width: 200,
      cellClass: 'mono',
      cell: (t) => formatTime(t.createdAt),
      sortBy: (t) => timeValue(t.createdAt),
    },
    {
      header: 'Last used',
      width: 200,
      cellClass: 'mono',
      cell: (t) => (t.lastUsedAt ? formatTime(t.lastUsedAt) : 'never'),
      sortBy: (t) => timeValue(t.lastUsedAt),
    },
    {
      label: 'Actions',
      width: 120,
      cellClass: 'right',
      cell: (t) => (
        <button class="btn danger small" onClick={() => void revoke(t)}>
          <IconTrash size={14} /> Revoke
        </button>
      ),
    },
  ];

  return (
    <Card
      name="Provisioning (SCIM 2.0)"
      icon={<IconPlus size={14} />}
      open
      meta={[<Badge kind={tokens.length > 0 ? 'ok' : undefined}>{countOf(tokens.length, 'token')}</Badge>]}
      body={
        <div class="stack">
          <p class="view-text">
            Your directory creates, updates, and deactivates Quillet accounts automatically. A provisioned person gets
            an account and group membership immediately; they choose a master password the first time they sign in,
            which is when their vault is created.
          </p>
          <div class="w-640">
            <CopyField
              id="scim-base-url"
              label={settings.provider === 'entra' ? 'Tenant URL' : 'SCIM base URL'}
              value={settings.scimBaseUrl}
              hint="Paste this into your provider's provisioning configuration."
            />
          </div>
          {newToken && (
            <Notice icon={<IconWarning size={15} />}>
              <strong>Copy this token now — it is never shown again.</strong>
              <div class="copy-row">
                <LabelledField
                  label="New provisioning token"
                  hiddenLabel
                  id="scim-new-token"
                  class="input mono"
                  type="text"
                  readOnly
                  value={newToken.token}
                  onFocus={selectAll}
                />
                <button class="btn small" onClick={() => void copyText(newToken.token, 'Provisioning token copied')}>
                  Copy
                </button>
                <button class="btn ghost small" onClick={() => setNewToken(null)}>
                  Done
                </button>
              </div>
            </Notice>
          )}
          {tokens.length > 0 && (
            <Table
              columns={columns}
              rows={tokens}
              rowKey={(t) => t.id}
              rowAttributes={(t) => ({ 'data-token': t.id })}
              sortName="provisioning-tokens"
            />
          )}
          <div class="add-row">
            <LabelledField
              label="Token name"
              hiddenLabel
              id="scim-token-name"
              class="input grow"
              type="text"
              placeholder="Token name (e.g. Entra provisioning)"
              value={tokenName}
              onValue={setTokenName}
            />
            <button class="btn primary" disabled={tokenName.trim() === ''} onClick={() => void generate()}>
              <IconPlus size={14} /> Generate token
            </button>
          </div>
        </div>
      }
    />
  );
}
