// The row that creates an organisation under the root or under another one.
import { useState } from 'preact/hooks';
import { AdminApi } from '../../api';
import type { Tenant } from '../../types';
import { runChange } from '../../shared/change';
import { IconPlus } from '../../shared/icons';
import { LabelledField } from '../../shared/labelled-field';

export interface TenantCreateProps {
  tenants: Tenant[];
  rootId: string;
  refresh: () => void;
}

export function TenantCreate({ tenants, rootId, refresh }: TenantCreateProps) {
  const [newName, setNewName] = useState('');
  const [newParent, setNewParent] = useState('');
  const root = tenants.find((t) => t.id === rootId);

  const create = async () => {
    const name = newName.trim();
    if (!name) return;
    await runChange(() => AdminApi.createTenant(name, newParent || rootId), `Created ${name}`, refresh);
    setNewName('');
  };

  return (
    <div class="card tenants-create">
      <div class="add-row">
        <LabelledField
          label="New tenant name"
          hiddenLabel
          id="tenant-new-name"
          type="text"
          placeholder="New tenant name (e.g. Acme Corp)"
          value={newName}
          onValue={setNewName}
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
  );
}
