// The dialogs the Users view opens, in the order they stack: key review, move, devices, offboarding,
// recovery code and permissions.
import type { ComponentChildren } from 'preact';
import type { Tenant, User } from '../../types';
import { AcceptKeyDialog, type KeyChange } from '../../shared/key-pins';
import { DevicesDialog } from './devices-dialog';
import { MoveDialog } from './move-dialog';
import { PermissionsEditor } from './permissions-editor';
import { RecoveryDialog, type useRecoveryCodes } from './recovery-dialog';
import { userFacts } from './user-badges';
import type { UsersDialogs as DialogState } from './use-users-dialogs';

export interface UsersDialogsProps {
  users: User[];
  dialogs: DialogState;
  keys: { changes: Map<string, KeyChange>; reload: () => void };
  recovery: ReturnType<typeof useRecoveryCodes>;
  offboarding: ComponentChildren;
  destinations: Tenant[];
  refresh: () => void;
}

export function UsersDialogs(props: UsersDialogsProps) {
  const { dialogs: d, keys, recovery, refresh } = props;
  const change = d.accepting ? keys.changes.get(d.accepting.id) : undefined;
  const permUser = d.permissionsUser ? props.users.find((u) => u.id === d.permissionsUser) : undefined;
  return (
    <>
      {d.accepting && change && (
        <AcceptKeyDialog
          user={d.accepting}
          change={change}
          onAccepted={() => keys.reload()}
          onClose={() => d.setAccepting(null)}
        />
      )}
      {d.moving && (
        <MoveDialog
          user={d.moving}
          destinations={props.destinations}
          refresh={refresh}
          onClose={() => d.setMoving(null)}
        />
      )}
      {d.devices && (
        <DevicesDialog
          key={d.devices.user.id}
          user={d.devices.user}
          devices={d.devices.list}
          onClose={d.closeDevices}
        />
      )}
      {props.offboarding}
      {recovery.issued && <RecoveryDialog recovery={recovery.issued} onClose={recovery.dismiss} />}
      {permUser && (
        <PermissionsEditor
          key={permUser.id}
          user={permUser}
          facts={userFacts(permUser)}
          refresh={refresh}
          onClose={d.closePermissions}
        />
      )}
    </>
  );
}
