// Which of the Users view's dialogs is open, and for whom; one suspension at a time waits for its confirmation.
import { useState } from 'preact/hooks';
import { AdminApi } from '../../api';
import type { Device, User } from '../../types';
import { notify } from '../../shared/toast';
import { errorText } from '../../shared/errors';

export interface UserDevices {
  user: User;
  list: Device[];
}

export function useUsersDialogs() {
  const [confirmSuspend, setConfirmSuspend] = useState<string | null>(null);
  const [permissionsUser, setPermissionsUser] = useState<string | null>(null);
  const [devices, setDevices] = useState<UserDevices | null>(null);
  const [moving, setMoving] = useState<User | null>(null);
  const [accepting, setAccepting] = useState<User | null>(null);

  const openDevices = async (u: User) => {
    try {
      const list = await AdminApi.listUserDevices(u.id);
      setDevices({ user: u, list: Array.isArray(list) ? list : [] });
    } catch (e) {
      notify(errorText(e), 'error');
    }
  };

  return {
    confirmSuspend,
    setConfirmSuspend,
    permissionsUser,
    togglePermissions: (u: User) => setPermissionsUser(permissionsUser === u.id ? null : u.id),
    closePermissions: () => setPermissionsUser(null),
    devices,
    openDevices,
    closeDevices: () => setDevices(null),
    moving,
    setMoving,
    accepting,
    setAccepting,
  };
}

export type UsersDialogs = ReturnType<typeof useUsersDialogs>;
