import { useState } from 'preact/hooks';
import { AdminApi } from '../api';
import type { Folder, User } from '../types';
import { runChange } from '../shared/change';
import { SearchBox } from '../shared/searchbox';
import { PagedFilter, Pager } from '../shared/paging';
import { UserPicker } from '../shared/userpicker';
import { Badge } from '../shared/badge';
import { Card, Empty, Notice, Pane } from '../shared/ui';
import { CreateByName } from '../shared/create-by-name';
import { IconChevron, IconShare, IconTrash, IconWarning } from '../shared/icons';
import { formatTime } from '../shared/time';
import { countOf } from './text';
import './views.css';

export const FOLDER_ROLES = [
  { role: 'read', tip: 'Can view and copy items. Cannot add, edit, or delete.' },
  { role: 'write', tip: 'Can view and change items in this folder.' },
  { role: 'manager', tip: 'Full access to items; intended for folder owners.' },
] as const;

export function folderRoleTip(role: string): string {
  return FOLDER_ROLES.find((r) => r.role === role)?.tip ?? '';
}

export interface FoldersViewProps {
  folders: Folder[];
  users: User[];
  keyed: string[];
  refresh: () => void;
}

const folderText = (f: Folder) => f.name;

export function FoldersView({ folders, users, keyed, refresh }: FoldersViewProps) {
  const [newName, setNewName] = useState('');

  const create = async () => {
    const name = newName.trim();
    if (!name) return;
    if (await runChange(() => AdminApi.createFolder(name), `Created ${name}`, refresh)) setNewName('');
  };

  return (
    <PagedFilter items={folders} text={folderText} pageSize={8}>
      {(p) => (
        <Pane
          title="Shared folders"
          controls={
            <>
              {folders.length > 0 && (
                <SearchBox
                  value={p.query}
                  onInput={p.setQuery}
                  placeholder="Search folders…"
                  width={200}
                  label="Search folders"
                />
              )}
              <CreateByName
                id="folder-new-name"
                label="New folder name"
                placeholder="New folder name"
                value={newName}
                onInput={setNewName}
                onCreate={() => void create()}
                widthClass="w-240"
              />
            </>
          }
          description="Each folder has its own encryption key, sealed individually to every member's public key. The server stores only ciphertext — folder names and membership are visible for administration, item contents never are. Creating a folder makes you its first manager."
        >
          {folders.length === 0 ? (
            <Empty>
              No shared folders yet.
              <br />
              Create one above to start sharing credentials with your team.
            </Empty>
          ) : (
            <>
              <div class="card-stack">
                {p.rows.map((f) => (
                  <FolderCard key={f.id} folder={f} users={users} hasKey={keyed.includes(f.id)} refresh={refresh} />
                ))}
              </div>
              {p.matches === 0 && <Empty>No folders match “{p.query}”.</Empty>}
              <Pager paging={p} noun="folders" />
            </>
          )}
        </Pane>
      )}
    </PagedFilter>
  );
}

interface FolderCardProps {
  folder: Folder;
  users: User[];
  hasKey: boolean;
  refresh: () => void;
}

export function FolderCard({ folder, users, hasKey, refresh }: FolderCardProps) {
  const [open, setOpen] = useState(false);
  const [newRole, setNewRole] = useState('read');
  const [confirming, setConfirming] = useState(false);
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
          role: newRole,
          existing: false,
        }),
      `Granted ${user.email} ${newRole} access`,
      refresh,
    );

  const remove = () => runChange(() => AdminApi.deleteFolder(folder.id), `Deleted ${folder.name}`, refresh);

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
      open={open}
      onToggle={() => setOpen(!open)}
      body={
        open && (
          <div class="folder-body" data-folder={folder.id}>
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
              <table class="table">
                <thead>
                  <tr>
                    <th>Member</th>
                    <th style={{ width: '170px' }}>Role</th>
                    <th style={{ width: '110px' }} aria-label="Actions" />
                  </tr>
                </thead>
                <tbody>
                  {folder.members.map((m) => (
                    <tr key={m.userId}>
                      <td class="wrap">{m.email}</td>
                      <td>
                        <select
                          class="input compact"
                          aria-label={`Role of ${m.email}`}
                          title={folderRoleTip(m.role)}
                          value={m.role}
                          onChange={(e) => void changeRole(m.userId, m.email, e.currentTarget.value)}
                        >
                          {FOLDER_ROLES.map((r) => (
                            <option key={r.role} value={r.role} title={r.tip}>
                              {r.role}
                            </option>
                          ))}
                        </select>
                      </td>
                      <td class="right">
                        <button class="btn danger small" onClick={() => void revoke(m.userId, m.email)}>
                          Revoke
                        </button>
                      </td>
                    </tr>
                  ))}
                </tbody>
              </table>
            )}
            <div class="add-row">
              <label class="sr-only" for={`folder-role-${folder.id}`}>
                Role for new members
              </label>
              <select
                id={`folder-role-${folder.id}`}
                class="input w-130"
                title={folderRoleTip(newRole)}
                value={newRole}
                disabled={!hasKey}
                onChange={(e) => setNewRole(e.currentTarget.value)}
              >
                {FOLDER_ROLES.map((r) => (
                  <option key={r.role} value={r.role} title={r.tip}>
                    {r.role}
                  </option>
                ))}
              </select>
              <div class="grow">
                <UserPicker
                  users={candidates}
                  onPick={(u: User) => void add(u)}
                  disabled={!hasKey}
                  fingerprints
                  label="Add a member"
                  placeholder={
                    hasKey ? `Add a member as “${newRole}” — search by email…` : "You don't hold this folder's key"
                  }
                />
              </div>
            </div>
            {keyless.length > 0 && (
              <p class="faint small-text">
                {keyless.length === 1
                  ? `1 user has never signed in, so they have no sharing key yet and cannot be added: `
                  : `${keyless.length} users have never signed in, so they have no sharing key yet and cannot be added: `}
                {keyless.map((u) => u.email).join(', ')}
              </p>
            )}
            <div class="card-foot">
              {confirming ? (
                <>
                  <span class="danger-text">
                    Delete “{folder.name}” and all {folder.itemCount} items for every member?
                  </span>
                  <button class="btn ghost small" onClick={() => setConfirming(false)}>
                    Cancel
                  </button>
                  <button class="btn danger small" onClick={() => void remove()}>
                    <IconTrash size={14} /> Delete permanently
                  </button>
                </>
              ) : (
                <button class="btn danger small" onClick={() => setConfirming(true)}>
                  <IconTrash size={14} /> Delete folder
                </button>
              )}
            </div>
          </div>
        )
      }
    />
  );
}
