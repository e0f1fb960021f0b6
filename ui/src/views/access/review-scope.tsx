// The scope of a new review: every folder and the recovery administrator, or chosen folders.
import type { Folder } from '../../types';
import type { ReviewScopeChoice } from './use-review-scope';

export interface ReviewScopeProps {
  tenantName: string;
  folders: readonly Folder[];
  choice: ReviewScopeChoice;
}

export function ReviewScope({ tenantName, folders, choice: { scope, setScope, picked, pick } }: ReviewScopeProps) {
  return (
    <fieldset class="access-scope">
      <legend>Review the access to</legend>
      <label>
        <input
          type="radio"
          name="review-scope"
          checked={scope === 'organisation'}
          onChange={() => setScope('organisation')}
        />{' '}
        every folder of {tenantName} and its recovery administrator
      </label>
      <label>
        <input type="radio" name="review-scope" checked={scope === 'folders'} onChange={() => setScope('folders')} />{' '}
        chosen folders
      </label>
      {scope === 'folders' && (
        <div class="access-scope-folders">
          {folders.map((f) => (
            <label key={f.id}>
              <input type="checkbox" checked={picked.has(f.id)} onChange={(e) => pick(f.id, e.currentTarget.checked)} />{' '}
              {f.name}
            </label>
          ))}
        </div>
      )}
    </fieldset>
  );
}
