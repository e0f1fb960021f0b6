// A user's enrolled devices, and approving a waiting one with the recovery administrator's key.
import { useState } from 'preact/hooks';
import { AdminApi } from '../../api';
import type { Device, User } from '../../types';
import { notify } from '../../shared/toast';
import { errorText } from '../../shared/errors';
import { Badge } from '../../shared/badge';
import { Dialog } from '../../shared/dialog';
import { FactList } from '../../shared/factlist';
import { Fingerprint } from '../../shared/fingerprint';
import { Table, type Column } from '../../shared/table';
import { Empty } from '../../shared/ui';
import { userFacts } from './user-badges';

export interface DevicesDialogProps {
  user: User;
  /** The list as it was when the dialog opened. */
  devices: Device[];
  onClose: () => void;
}

/** A device's key as listed: 32 bytes of Base64, or nothing the back end could seal to. */
export function hasReadableKey(device: Device): boolean {
  const key = device.publicKey ?? '';
  return /^[A-Za-z0-9+/]{43}=$/.test(key);
}

export function DevicesDialog({ user, devices, onClose }: DevicesDialogProps) {
  const [list, setList] = useState(devices);
  const waiting = list.filter((d) => !d.approved).length;

  // The key shown goes along, so the back end seals only to that one; when the server lists
  // another by now, the approval is refused and the list reloads with the new fingerprint.
  const approve = async (device: Device) => {
    try {
      await AdminApi.approveUserDevice(user.id, device.id, device.publicKey ?? null);
      notify('Device approved — their vault will open on it shortly');
    } catch (e) {
      notify(errorText(e), 'error');
    }
    try {
      const next = await AdminApi.listUserDevices(user.id);
      setList(Array.isArray(next) ? next : []);
    } catch (e) {
      notify(errorText(e), 'error');
    }
  };

  const columns: Column<Device>[] = [
    { header: 'Device', cellClass: 'mono', cell: (d) => d.name },
    { header: 'Key fingerprint', width: 300, cell: (d) => <Fingerprint publicKey={d.publicKey} /> },
    {
      header: 'Status',
      width: 110,
      cell: (d) => (d.approved ? <Badge kind="ok">approved</Badge> : <Badge kind="warn">waiting</Badge>),
    },
    {
      label: 'Actions',
      width: 110,
      cellClass: 'right',
      cell: (d) =>
        !d.approved &&
        (hasReadableKey(d) ? (
          <button class="btn small" onClick={() => void approve(d)}>
            Approve
          </button>
        ) : (
          <span class="faint" data-no-device-key>
            No readable key: it cannot be approved
          </span>
        )),
    },
  ];

  return (
    <Dialog
      title="Devices"
      wide
      class="devices-dialog"
      onClose={onClose}
      subject={
        <FactList
          facts={[
            ...userFacts(user),
            ['Enrolled', String(list.length)],
            ['Awaiting approval', waiting > 0 ? String(waiting) : <span class="faint">none</span>],
          ]}
        />
      }
    >
      {list.length === 0 ? (
        <Empty>This account has not enrolled any device.</Empty>
      ) : (
        <Table columns={columns} rows={list} rowKey={(d) => d.id} rowAttributes={(d) => ({ 'data-device': d.id })} />
      )}
      {waiting > 0 && (
        <p class="view-text" data-compare-note>
          Before you approve, ask the person to read out the key fingerprint their device shows, and compare it with the
          one beside the waiting device here. Approve only when every group matches: a different fingerprint means the
          key did not come from their device.
        </p>
      )}
      <p class="view-text">
        Approving seals a copy of this person's vault key to that machine, using your own key to open the copy they
        escrowed to you. Only do it when you are satisfied the request is genuinely theirs — a device approved here can
        read everything in their vault.
      </p>
    </Dialog>
  );
}
