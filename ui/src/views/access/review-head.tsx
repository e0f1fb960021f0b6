// The review's heading: what it covers, the export for a second reviewer, and the discard, which
// goes once changes are being applied.
import { ConfirmButton } from '../../shared/confirm-button';
import { countOf } from '../text';
import type { Review } from './review';

export interface ReviewHeadProps {
  review: Review;
  applying: boolean;
  onExport: () => void;
  onDiscard: () => Promise<boolean>;
}

export function ReviewHead({ review, applying, onExport, onDiscard }: ReviewHeadProps) {
  return (
    <div class="access-section-head">
      <h3 class="access-subject">
        Review of{' '}
        {review.scope.kind === 'organisation'
          ? `every folder of ${review.organisationName}`
          : countOf(review.scope.folderIds.length, 'folder')}
      </h3>
      <span class="access-export">
        <button type="button" class="btn small" onClick={onExport}>
          Export for a second reviewer
        </button>
        {!applying && (
          <ConfirmButton onConfirm={onDiscard} confirm="Discard">
            Discard review
          </ConfirmButton>
        )}
      </span>
    </div>
  );
}
