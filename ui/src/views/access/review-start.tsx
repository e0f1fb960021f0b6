// Before a review: choose what it covers and start it, or carry on one a first reviewer exported.
import { errorText } from '../../shared/errors';
import { notify } from '../../shared/toast';
import type { Folder, Tenant, User } from '../../types';
import { newReviewId, startReview, type Review } from './review';
import { ReviewCarryOn } from './review-carry-on';
import { ReviewScope } from './review-scope';
import type { ReviewScopeChoice } from './use-review-scope';

export interface ReviewStartProps {
  tenant: Tenant;
  folders: readonly Folder[];
  users: readonly User[];
  selfEmail: string;
  choice: ReviewScopeChoice;
  keep: (r: Review) => Promise<void>;
  /** Called once a review is there, to move the keyboard to its first decision. */
  onStarted: () => void;
}

export function ReviewStart({ tenant, folders, users, selfEmail, choice, keep, onStarted }: ReviewStartProps) {
  const start = () => {
    const { scope, picked } = choice;
    const chosen = scope === 'organisation' ? [] : [...picked];
    if (scope === 'folders' && chosen.length === 0) {
      notify('Choose at least one folder to review', 'error');
      return;
    }
    try {
      const now = new Date();
      void keep(
        startReview(tenant, folders, users, { kind: scope, folderIds: chosen }, selfEmail, now, newReviewId(now)),
      );
      onStarted();
    } catch (e) {
      notify(errorText(e), 'error');
    }
  };
  return (
    <form
      class="access-review"
      onSubmit={(e) => {
        e.preventDefault();
        start();
      }}
    >
      <ReviewScope tenantName={tenant.name} folders={folders} choice={choice} />
      <button type="submit" class="btn primary">
        Start review
      </button>
      <ReviewCarryOn tenant={tenant} keep={keep} onTaken={onStarted} />
    </form>
  );
}
