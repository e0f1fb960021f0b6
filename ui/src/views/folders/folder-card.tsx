// One shared folder: its members and their roles, adding members, and deleting the folder.
import { useEffect, useState } from 'preact/hooks';
import { AdminApi } from '../../api';
import type { Folder, User } from '../../types';
import { runChange } from '../../shared/change';
import { AcceptKeyDialog, type KeyChange } from '../../shared/key-pins';
import { Badge } from '../../shared/badge';
import { ConfirmButton } from '../../shared/confirm-button';
import { Table } from '../../shared/table';
import { CopyButton } from '../../shared/copy-button';
import { Card, Empty, Notice } from '../../shared/ui';
import { IconChevron, IconShare, IconTrash, IconWarning } from '../../shared/icons';
import { formatTime } from '../../shared/time';
import { countOf } from '../text';
import { folderMemberColumns } from './folder-member-columns';
import { FolderAddMember } from './folder-add-member';

export interface FolderCardProps {
  folder: Folder;
  users: User[];
  /** Accounts whose listed sharing key differs from the pinned one. */
  keys: { changes: Map<string, KeyChange>; reload: () => void };
  hasKey: boolean;
  refresh: () => void;
  /** Grows each time the palette asks for this folder: the card opens and is marked. */
  revealed?: number;
}

export function FolderCard({ folder, users, keys, hasKey, refresh, revealed = 0 }: FolderCardProps) {
  // A pick whose key changed since it was pinned waits for the administrator to compare it.
  const [reviewing, setReviewing] = useState<User | null>(null);
  const [open, setOpen] = useState(revealed > 0);
  useEffect(() => {
    if (revealed > 0) setOpen(true);
  }, [revealed]);
  const [newRole, setNewRole] = useState('read');
  // Re-render after a refused role change so the drop-down snaps back to the stored role.
  const [, bump] = useState(0);

  const memberIds = new Set(folder.members.map((m) => m.userId));
  const candidates = users.filter((u) => !memberIds.has(u.id) && u.hasKeys);
  const keyless = users.filter((u) => !memberIds.has(u.id) && !u.hasKeys);

  const changeRole = async (userId: string, email: string, role: string) => {
    const ok = await runChange(
      () => AdminApi.setMember(folder.id, { userId, role, existing: true }),
      `${email} is now ${role}`,
      refresh,
    );
    if (!ok) bump((n) => n + 1);
  };

  const revoke = (userId: string, email: string) =>
    runChange(() => AdminApi.removeMember(folder.id, userId), `Removed ${email}`, refresh);

  const add = (user: User) =>
    runChange(
      () =>
        AdminApi.setMember(folder.id, {
          userId: user.id,
          publicKey: user.publicKey,
          email: user.email,
          role: newRole,
          existing: false,
        }),
      `Granted ${user.email} ${newRole} access`,
      refresh,
    );

  const remove = () => runChange(() => AdminApi.deleteSharedFolder(folder.id), `Deleted ${folder.name}`, refresh);

  const memberColumns = folderMemberColumns({
    onRole: (m, role) => void changeRole(m.userId, m.email, role),
    onRevoke: (m) => void revoke(m.userId, m.email),
  });

  const meta = [
    countOf(folder.itemCount, 'item'),
    countOf(folder.members.length, 'member'),
    <span class="mono">{formatTime(folder.updatedAt)}</span>,
  ];
  if (!hasKey)
    meta.push(
      <span title="You don't hold this folder's key">
        <Badge kind="warn">no key</Badge>
      </span>,
    );

  return (
    <Card
      name={folder.name}
      icon={
        <>
          <IconChevron open={open} /> <IconShare size={16} />
        </>
      }
      meta={meta}
      highlighted={revealed > 0}
      open={open}
      onToggle={() => setOpen(!open)}
      body={
        open && (
          <div class="folder-body" data-folder={folder.id}>
            <p class="faint small-text folder-id">
              Folder id <span class="mono">{folder.id}</span>
              <CopyButton value={folder.id} label="Copy folder id" />
            </p>
            {!hasKey && (
              <Notice icon={<IconWarning size={15} />}>
                You don't hold this folder's encryption key, so you cannot add new members or read its contents. You can
                still change existing members' roles or remove them. To grant access, ask a current member to add you,
                or have them add the user directly.
              </Notice>
            )}
            {folder.members.length === 0 ? (
              <Empty>No members yet.</Empty>
            ) : (
              <Table columns={memberColumns} rows={folder.members} rowKey={(m) => m.userId} sortName="folder-members" />
            )}
            <FolderAddMember
              folderId={folder.id}
              role={newRole}
              onRole={setNewRole}
              candidates={candidates}
              keyChanges={keys.changes}
              hasKey={hasKey}
              onPick={(u: User) => (keys.changes.has(u.id) ? setReviewing(u) : void add(u))}
            />
            {reviewing && keys.changes.get(reviewing.id) && (
              <AcceptKeyDialog
                user={reviewing}
                change={keys.changes.get(reviewing.id)!}
                onAccepted={(publicKey) => {
                  keys.reload();
                  void add({ ...reviewing, publicKey });
                }}
                onClose={() => setReviewing(null)}
              />
            )}
            {keyless.length > 0 && (
              <p class="faint small-text">
                {keyless.length === 1
                  ? `1 user has never signed in, so they have no sharing key yet and cannot be added: `
                  : `${keyless.length} users have never signed in, so they have no sharing key yet and cannot be added: `}
                {keyless.map((u) => u.email).join(', ')}
              </p>
            )}
            <div class="card-foot">
              <ConfirmButton
                prompt={`Delete “${folder.name}” and all ${folder.itemCount} items for every member?`}
                confirm={
                  <>
                    <IconTrash size={14} /> Delete permanently
                  </>
                }
                onConfirm={remove}
              >
                <IconTrash size={14} /> Delete folder
              </ConfirmButton>
            </div>
          </div>
        )
      }
    />
  );
}
