import { useEffect, useState } from 'preact/hooks';
import { AdminApi } from '../../api';
import type { Group, User } from '../../types';
import { runChange } from '../../shared/change';
import { UserPicker } from '../../shared/userpicker';
import { Card, Empty, Pane } from '../../shared/ui';
import { CreateByName } from '../../shared/create-by-name';
import { IconTrash } from '../../shared/icons';
import { countOf } from '../text';
import { useIntent } from '../../shared/intents';
import { focusMarked } from '../../shared/reveal';
import '../views.css';

export interface GroupsViewProps {
  groups: Group[];
  users: User[];
  refresh: () => void;
}

export function GroupsView({ groups, users, refresh }: GroupsViewProps) {
  const [newName, setNewName] = useState('');
  const [openId, setOpenId] = useState<string | null>(null);
  // The group the palette asked for: its card opens, is marked and takes focus.
  const [shown, setShown] = useState<{ id: string; seq: number } | null>(null);
  useEffect(() => {
    if (shown) focusMarked('.card[data-highlighted] .card-head');
  }, [shown]);
  useIntent('open-group', ({ groupId }) => {
    if (!groups.some((g) => g.id === groupId)) return;
    setOpenId(groupId);
    setShown((s) => ({ id: groupId, seq: (s?.seq ?? 0) + 1 }));
  });
  useIntent('create-group', () => document.getElementById('group-new-name')?.focus());

  const create = async () => {
    const name = newName.trim();
    if (!name) return;
    await runChange(() => AdminApi.createGroup(name), `Created ${name}`, refresh);
    setNewName('');
  };

  const setMember = (g: Group, u: User, member: boolean) =>
    runChange(() => AdminApi.setGroupMember(g.id, u.id, member), `${member ? 'Added' : 'Removed'} ${u.email}`, refresh);

  const remove = (g: Group) => runChange(() => AdminApi.deleteGroup(g.id), `Deleted ${g.name}`, refresh);

  return (
    <Pane
      title="Groups"
      controls={
        <>
          <CreateByName
            id="group-new-name"
            label="New group name"
            placeholder="New group name"
            value={newName}
            onInput={setNewName}
            onCreate={() => void create()}
            widthClass="w-220"
          />
        </>
      }
      description="Groups organise your directory. Because every member's folder key is sealed individually, granting folder access is still done per user on the Shared folders tab — groups tell you who should be in which folder."
    >
      {groups.length === 0 ? (
        <Empty>No groups yet.</Empty>
      ) : (
        <div class="card-stack">
          {groups.map((g) => {
            const open = openId === g.id;
            const ids = new Set(g.memberIds);
            const members = open ? users.filter((u) => ids.has(u.id)) : [];
            return (
              <Card
                key={g.id}
                name={g.name}
                meta={[countOf(g.memberIds.length, 'member')]}
                open={open}
                highlighted={shown?.id === g.id}
                onToggle={() => setOpenId(open ? null : g.id)}
                body={
                  open && (
                    <div class="group-body" data-group={g.id}>
                      {members.length === 0 ? (
                        <p class="faint">No members yet — search below to add people.</p>
                      ) : (
                        <div class="chips">
                          {members.map((u) => (
                            <span key={u.id} class="chip">
                              {u.email}
                              <button
                                class="chip-remove"
                                title={`Remove ${u.email}`}
                                aria-label={`Remove ${u.email}`}
                                onClick={() => void setMember(g, u, false)}
                              >
                                ✕
                              </button>
                            </span>
                          ))}
                        </div>
                      )}
                      <UserPicker
                        users={users}
                        exclude={ids}
                        onPick={(u: User) => void setMember(g, u, true)}
                        label="Add a member"
                        placeholder="Add a member — search by email…"
                      />
                      <div class="card-foot">
                        <button class="btn danger small" onClick={() => void remove(g)}>
                          <IconTrash size={14} /> Delete group
                        </button>
                      </div>
                    </div>
                  )
                }
              />
            );
          })}
        </div>
      )}
    </Pane>
  );
}
