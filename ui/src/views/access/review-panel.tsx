// Access reviews: start one for the organisation or chosen folders, decide every access, finish
// by applying the removals and role changes one step at a time, then save the chained evidence.
import { useEffect, useState } from 'preact/hooks';
import { ConfirmButton } from '../../shared/confirm-button';
import { errorText } from '../../shared/errors';
import { saveTextFile } from '../../shared/save-file';
import { notify } from '../../shared/toast';
import { Empty, ErrorBox, Hint, Notice } from '../../shared/ui';
import type { Folder, Tenant, User } from '../../types';
import { countOf } from '../text';
import { runProgressText, runSteps, type StepState } from '../users/offboarding/runner';
import { sendReviewStep, stepLabel } from './review-steps';
import { ReviewDecisions, type DecideAccess } from './review-decisions';
import { ReviewStart } from './review-start';
import { sealReview, type SealedReview } from './seal-review';
import { useReview } from './use-review';
import { useReviewScope } from './use-review-scope';
import { decide, pendingSteps, progress, readyToSeal, recordStep, type ReviewStep } from './review';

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
    setRun(null);
    if (!discarded) setSealed(null);
  });
  const choice = useReviewScope();
  const [run, setRun] = useState<{ steps: ReviewStep[]; states: StepState[] } | null>(null);
  const [running, setRunning] = useState(false);
  const [sealed, setSealed] = useState<SealedReview | null>(null);

  useEffect(() => {
    if (!focusNext) return;
    const target = document.querySelector<HTMLElement>(`.access-review :is(${focusNext})`);
    if (target) {
      target.focus();
      setFocusNext(null);
    }
    // The target may appear only after a load or a run: looked for again on each of them.
  }, [focusNext, phase, review, sealed, running]);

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

  if (sealed) {
    return (
      <div class="access-review" data-review="sealed">
        <Notice icon="shield">
          <p>
            The review is finished and its evidence was saved as {sealed.name}: {countOf(sealed.count, 'record')}, head{' '}
            <code>{sealed.head}</code>.
          </p>
          <p>Check it with “quillet-admin verify-audit {sealed.name}”, and keep the head with the review’s ticket.</p>
        </Notice>
        <button type="button" class="btn" onClick={() => setSealed(null)}>
          Start another review
        </button>
      </div>
    );
  }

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
  const steps = pendingSteps(review);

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
    const start = latest.current;
    if (!start) return;
    const todo = pendingSteps(start);
    setRunning(true);
    const recorded = new Set<number>();
    const outcome = await runSteps<ReviewStep>(
      todo,
      (s) => sendReviewStep(s, tenant.id),
      errorText,
      (states) => {
        setRun({ steps: todo, states });
        states.forEach((st, i) => {
          if (recorded.has(i) || (st.state !== 'done' && st.state !== 'failed')) return;
          recorded.add(i);
          const now = latest.current;
          if (now) void keep(recordStep(now, todo[i], new Date(), st.state === 'failed' ? st.error : null));
        });
      },
    );
    setRunning(false);
    setFocusNext('.access-review-actions button');
    if (outcome.done > 0) refresh();
  };

  const seal = async () => {
    const r = latest.current;
    if (!r) return;
    try {
      const done = await sealReview(r);
      if (!done) return;
      show(null);
      setRun(null);
      setSealed(done);
      setFocusNext('button');
    } catch (e) {
      notify(errorText(e), 'error');
    }
  };

  const exportHalfDone = async () => {
    const r = latest.current;
    if (!r) return;
    try {
      const out = await saveTextFile(
        `access-review-${r.id}.json`,
        JSON.stringify(r, null, 2) + '\n',
        'application/json',
      );
      if (out.kind !== 'cancelled') notify(`Saved ${out.name}`);
    } catch (e) {
      notify(errorText(e), 'error');
    }
  };

  return (
    <div class="access-review" data-review={review.id}>
      <div class="access-section-head">
        <h3 class="access-subject">
          Review of{' '}
          {review.scope.kind === 'organisation'
            ? `every folder of ${review.organisationName}`
            : countOf(review.scope.folderIds.length, 'folder')}
        </h3>
        <span class="access-export">
          <button type="button" class="btn small" onClick={() => void exportHalfDone()}>
            Export for a second reviewer
          </button>
          {!applying && (
            <ConfirmButton onConfirm={discard} confirm="Discard">
              Discard review
            </ConfirmButton>
          )}
        </span>
      </div>
      <p aria-live="polite" data-progress>
        {p.decided} of {p.total} decided · started {review.startedAt.slice(0, 16).replace('T', ' ')} UTC by{' '}
        {review.startedBy}
      </p>
      <ReviewDecisions review={review} applying={applying} decide={set} />
      {run && (
        <div class="access-run">
          <span aria-live="polite">{runProgressText(run.states)}</span>
          <ol aria-label="Steps">
            {run.steps.map((s, i) => (
              <li key={s.item.key} data-state={run.states[i].state}>
                {stepLabel(s)}: {run.states[i].state}
                {run.states[i].state === 'failed' && <span>: {(run.states[i] as { error: string }).error}</span>}
              </li>
            ))}
          </ol>
        </div>
      )}
      {p.decided < p.total ? (
        <Hint>Decide every access to finish the review.</Hint>
      ) : steps.length > 0 ? (
        <div class="access-review-actions">
          <Hint>
            Finishing sends {countOf(steps.length, 'change')}, removals first, one at a time; the first the server
            refuses stops the run, and finishing again resumes there.
          </Hint>
          <button type="button" class="btn primary" disabled={running} onClick={() => void finish()}>
            {applying ? 'Resume finishing' : 'Finish review'}
          </button>
        </div>
      ) : (
        readyToSeal(review) && (
          <div class="access-review-actions">
            <Hint>
              Every decision is applied. Save the evidence: a chained record of the review that the verifier checks.
            </Hint>
            <button type="button" class="btn primary" onClick={() => void seal()}>
              Save evidence
            </button>
          </div>
        )
      )}
    </div>
  );
}
