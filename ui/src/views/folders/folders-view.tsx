// The Shared folders tab: a paged, searchable stack of folder cards and the create row.
import { useEffect, useMemo, useState } from 'preact/hooks';
import { AdminApi } from '../../api';
import type { Folder, User } from '../../types';
import { runChange } from '../../shared/change';
import { SearchBox } from '../../shared/searchbox';
import { PagedFilter, Pager } from '../../shared/paging';
import { useIntent } from '../../shared/intents';
import { RevealOnRequest, focusMarked } from '../../shared/reveal';
import { Empty, Pane } from '../../shared/ui';
import { CreateByName } from '../../shared/create-by-name';
import { FolderCard } from './folder-card';
import { PresetBar, useAttentionPreset } from '../overview/preset';
import { folderRule } from '../overview/rules';
import { useKeyChanges } from '../../shared/key-pins';
import '../views.css';

export interface FoldersViewProps {
  folders: Folder[];
  users: User[];
  keyed: string[];
  refresh: () => void;
}

const folderText = (f: Folder) => f.name;

export function FoldersView({ folders, users, keyed, refresh }: FoldersViewProps) {
  const [newName, setNewName] = useState('');
  const keys = useKeyChanges(users);
  // The folder the palette asked for: its card opens, is marked and takes focus.
  const [shown, setShown] = useState<{ id: string; seq: number } | null>(null);
  useEffect(() => {
    if (shown) focusMarked('.card[data-highlighted] .card-head');
  }, [shown]);
  useIntent('create-folder', () => document.getElementById('folder-new-name')?.focus());
  // An Overview card's filter: exactly the folders the card counted.
  const [preset, clearPreset] = useAttentionPreset('folders');
  const shownFolders = useMemo(
    () => (preset ? folders.filter(folderRule(preset, { users, keyedFolders: keyed })) : folders),
    [preset, folders, users, keyed],
  );

  const create = async () => {
    const name = newName.trim();
    if (!name) return;
    if (await runChange(() => AdminApi.createSharedFolder(name), `Created ${name}`, refresh)) setNewName('');
  };

  return (
    <PagedFilter items={shownFolders} text={folderText} pageSize={8}>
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
              {preset && <PresetBar card={preset} count={shownFolders.length} onClear={clearPreset} />}
              <div class="card-stack">
                {p.rows.map((f) => (
                  <FolderCard
                    key={f.id}
                    folder={f}
                    users={users}
                    keys={keys}
                    hasKey={keyed.includes(f.id)}
                    refresh={refresh}
                    revealed={shown?.id === f.id ? shown.seq : 0}
                  />
                ))}
              </div>
              <RevealOnRequest
                kind="open-folder"
                paging={p}
                idOf={(f) => f.id}
                onShown={(id) => setShown((s) => ({ id, seq: (s?.seq ?? 0) + 1 }))}
              />
              {p.matches === 0 && <Empty>No folders match “{p.query}”.</Empty>}
              <Pager paging={p} noun="folders" />
            </>
          )}
        </Pane>
      )}
    </PagedFilter>
  );
}
