// What the review asks for next: every decision first, then finishing (or resuming) the changes,
// then saving the evidence once every decision is applied.
import { Hint } from '../../shared/ui';
import { countOf } from '../text';
import { pendingSteps, progress, readyToSeal, type Review } from './review';

export interface ReviewFinishProps {
  review: Review;
  running: boolean;
  onFinish: () => void;
  onSeal: () => void;
}

export function ReviewFinish({ review, running, onFinish, onSeal }: ReviewFinishProps) {
  const p = progress(review);
  const steps = pendingSteps(review);
  if (p.decided < p.total) return <Hint>Decide every access to finish the review.</Hint>;
  if (steps.length > 0) {
    return (
      <div class="access-review-actions">
        <Hint>
          Finishing sends {countOf(steps.length, 'change')}, removals first, one at a time; the first the server refuses
          stops the run, and finishing again resumes there.
        </Hint>
        <button type="button" class="btn primary" disabled={running} onClick={onFinish}>
          {review.applied.length > 0 ? 'Resume finishing' : 'Finish review'}
        </button>
      </div>
    );
  }
  if (!readyToSeal(review)) return null;
  return (
    <div class="access-review-actions">
      <Hint>
        Every decision is applied. Save the evidence: a chained record of the review that the verifier checks.
      </Hint>
      <button type="button" class="btn primary" onClick={onSeal}>
        Save evidence
      </button>
    </div>
  );
}
