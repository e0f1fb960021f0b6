// Delegated permissions of one user: each resource and operation on its own.
import { useState } from 'preact/hooks';
import { AdminApi } from '../../api';
import type { User } from '../../types';
import { runChange } from '../../shared/change';
import { Dialog, DialogActions } from '../../shared/dialog';
import { FactList, type Fact } from '../../shared/factlist';
import { Table, type Column } from '../../shared/table';
import {
  OPERATIONS,
  RESOURCES,
  capitalise,
  startPermissions,
  togglePermission,
  type PermissionSet,
  type Resource,
} from './roles';

export interface PermissionsEditorProps {
  user: User;
  facts: Fact[];
  refresh: () => void;
  onClose: () => void;
}

export function PermissionsEditor({ user, facts, refresh, onClose }: PermissionsEditorProps) {
  // Starts from the record once; a refresh while open leaves the edits alone.
  const [value, setValue] = useState<PermissionSet>(() => startPermissions(user.permissions));

  const save = async () => {
    if (
      await runChange(
        () => AdminApi.setUserPermissions(user.id, value),
        `Permissions updated for ${user.email}`,
        refresh,
      )
    )
      onClose();
  };

  const columns: Column<Resource>[] = [
    { header: 'Resource', cell: (r) => capitalise(r) },
    ...OPERATIONS.map((op): Column<Resource> => ({
      header: capitalise(op),
      width: 90,
      cell: (r) => (
        <input
          type="checkbox"
          class="accent-check"
          aria-label={`${capitalise(r)} ${op}`}
          checked={value[r][op] === true}
          onChange={() => setValue((v) => togglePermission(v, r, op))}
        />
      ),
    })),
  ];

  return (
    <Dialog title="Delegated permissions" wide subject={<FactList facts={facts} />} onClose={onClose}>
      <p class="view-text">
        Delegate specific administrative work without making {user.email} an administrator. Each resource and operation
        is independent, and a grant only ever applies inside this tenant.
      </p>
      <Table class="permissions" columns={columns} rows={RESOURCES} rowKey={(r) => r} />
      <DialogActions>
        <button class="btn primary" onClick={() => void save()}>
          Save permissions
        </button>
      </DialogActions>
    </Dialog>
  );
}
