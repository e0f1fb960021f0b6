// The row under a folder's members: the role new members get and the picker that adds them.
import type { User } from '../../types';
import type { KeyChange } from '../../shared/key-pins';
import { UserPicker } from '../../shared/userpicker';
import { FOLDER_ROLES, folderRoleTip } from './folder-roles';

export interface FolderAddMemberProps {
  folderId: string;
  /** The role new members get. */
  role: string;
  onRole: (role: string) => void;
  /** Accounts not yet members that have a sharing key. */
  candidates: User[];
  keyChanges: Map<string, KeyChange>;
  hasKey: boolean;
  onPick: (u: User) => void;
}

export function FolderAddMember(props: FolderAddMemberProps) {
  const { folderId, role, onRole, candidates, keyChanges, hasKey, onPick } = props;
  return (
    <div class="add-row">
      <label class="sr-only" for={`folder-role-${folderId}`}>
        Role for new members
      </label>
      <select
        id={`folder-role-${folderId}`}
        class="input w-130"
        title={folderRoleTip(role)}
        value={role}
        disabled={!hasKey}
        onChange={(e) => onRole(e.currentTarget.value)}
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
          onPick={onPick}
          keyChanges={keyChanges}
          disabled={!hasKey}
          fingerprints
          label="Add a member"
          placeholder={hasKey ? `Add a member as “${role}” — search by email…` : "You don't hold this folder's key"}
        />
      </div>
    </div>
  );
}
