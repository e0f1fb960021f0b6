// Access reviews: start one for the organisation or chosen folders, decide every access, finish
// by applying the removals and role changes one step at a time, then save the chained evidence.
import { useEffect, useState } from 'preact/hooks';
import { ConfirmButton } from '../../shared/confirm-button';
import { errorText } from '../../shared/errors';
import { notify } from '../../shared/toast';
import { Empty, ErrorBox, Hint } from '../../shared/ui';
import type { Folder, Tenant, User } from '../../types';
import { ReviewDecisions, type DecideAccess } from './review-decisions';
import { exportReview } from './export-review';
import { ReviewFinish } from './review-finish';
import { ReviewHead } from './review-head';
import { ReviewRunList } from './review-run-list';
import { ReviewSealed } from './review-sealed';
import { ReviewStart } from './review-start';
import { sealReview, type SealedReview } from './seal-review';
import { useReview } from './use-review';
import { useReviewRun } from './use-review-run';
import { useReviewScope } from './use-review-scope';
import { decide, progress } from './review';

export interface ReviewPanelProps {
  tenant: Tenant | undefined;
  folders: readonly Folder[];
  users: readonly User[];
  selfEmail: string;
  refresh: () => void;
  /** Grows when the palette asks for a review: its first control takes the focus. */
  focusRequest?: number;
}

export function ReviewPanel({ tenant, folders, users, selfEmail, refresh, focusRequest = 0 }: ReviewPanelProps) {
  // Where the keyboard goes next: the first control, the first undecided access, the next action.
  const [focusNext, setFocusNext] = useState<string | null>(focusRequest > 0 ? 'input, select, button' : null);
  useEffect(() => {
    if (focusRequest > 0) setFocusNext('input, select, button');
  }, [focusRequest]);
  const { review, latest, phase, problem, show, keep, discard } = useReview(tenant?.id, (discarded) => {
    reviewRun.clear();
    if (!discarded) setSealed(null);
  });
  const choice = useReviewScope();
  const reviewRun = useReviewRun(latest, keep);
  const [sealed, setSealed] = useState<SealedReview | null>(null);

  useEffect(() => {
    if (!focusNext) return;
    const target = document.querySelector<HTMLElement>(`.access-review :is(${focusNext})`);
    if (target) {
      target.focus();
      setFocusNext(null);
    }
    // The target may appear only after a load or a run: looked for again on each of them.
  }, [focusNext, phase, review, sealed, reviewRun.running]);

  if (!tenant) return <Empty>Choose an organisation to review.</Empty>;
  if (phase === 'loading') return <Hint>Reading the saved review…</Hint>;
  if (phase === 'unreadable') {
    return (
      <div class="access-review">
        <ErrorBox>{problem}</ErrorBox>
        <ConfirmButton onConfirm={discard} confirm="Discard it">
          Discard the saved review
        </ConfirmButton>
      </div>
    );
  }

  if (sealed) return <ReviewSealed sealed={sealed} onAnother={() => setSealed(null)} />;

  if (!review) {
    return (
      <ReviewStart
        tenant={tenant}
        folders={folders}
        users={users}
        selfEmail={selfEmail}
        choice={choice}
        keep={keep}
        onStarted={() => setFocusNext('select')}
      />
    );
  }

  const p = progress(review);
  const applying = review.applied.length > 0;

  // Read from the latest review, not this render's: decisions can follow each other faster.
  const set: DecideAccess = (it, decision, newRole, reason) => {
    const current = latest.current;
    if (!current) return;
    try {
      void keep(decide(current, it.key, decision, newRole, reason, selfEmail, new Date()));
    } catch (e) {
      notify(errorText(e), 'error');
    }
  };

  const finish = async () => {
    const done = await reviewRun.finish(tenant.id);
    if (done === null) return;
    setFocusNext('.access-review-actions button');
    if (done > 0) refresh();
  };

  const seal = async () => {
    const r = latest.current;
    if (!r) return;
    try {
      const done = await sealReview(r);
      if (!done) return;
      show(null);
      reviewRun.clear();
      setSealed(done);
      setFocusNext('button');
    } catch (e) {
      notify(errorText(e), 'error');
    }
  };

  const exportHalfDone = () => {
    const r = latest.current;
    if (r) void exportReview(r);
  };

  return (
    <div class="access-review" data-review={review.id}>
      <ReviewHead review={review} applying={applying} onExport={exportHalfDone} onDiscard={discard} />
      <p aria-live="polite" data-progress>
        {p.decided} of {p.total} decided · started {review.startedAt.slice(0, 16).replace('T', ' ')} UTC by{' '}
        {review.startedBy}
      </p>
      <ReviewDecisions review={review} applying={applying} decide={set} />
      {reviewRun.run && <ReviewRunList run={reviewRun.run} />}
      <ReviewFinish
        review={review}
        running={reviewRun.running}
        onFinish={() => void finish()}
        onSeal={() => void seal()}
      />
    </div>
  );
}
