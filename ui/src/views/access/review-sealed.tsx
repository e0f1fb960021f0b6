// After the evidence is saved: where it went, its head to keep with the ticket, and how to check it.
import { Notice } from '../../shared/ui';
import { countOf } from '../text';
import type { SealedReview } from './seal-review';

export interface ReviewSealedProps {
  sealed: SealedReview;
  onAnother: () => void;
}

export function ReviewSealed({ sealed, onAnother }: ReviewSealedProps) {
  return (
    <div class="access-review" data-review="sealed">
      <Notice icon="shield">
        <p>
          The review is finished and its evidence was saved as {sealed.name}: {countOf(sealed.count, 'record')}, head{' '}
          <code>{sealed.head}</code>.
        </p>
        <p>Check it with “quillet-admin verify-audit {sealed.name}”, and keep the head with the review’s ticket.</p>
      </Notice>
      <button type="button" class="btn" onClick={onAnother}>
        Start another review
      </button>
    </div>
  );
}
