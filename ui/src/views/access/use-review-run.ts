// Finishing a review: its pending steps sent one at a time, each recorded in the review as it
// ends, so a run that stops part way resumes from the first step not done.
import { useState } from 'preact/hooks';
import { errorText } from '../../shared/errors';
import { runSteps, type StepState } from '../users/offboarding/runner';
import { pendingSteps, recordStep, type Review, type ReviewStep } from './review';
import { sendReviewStep } from './review-steps';

export interface ReviewRun {
  steps: ReviewStep[];
  states: StepState[];
}

/** `latest` and `keep` come from the saved review: each step's outcome is kept as it lands. */
export function useReviewRun(latest: { readonly current: Review | null }, keep: (r: Review) => Promise<void>) {
  const [run, setRun] = useState<ReviewRun | null>(null);
  const [running, setRunning] = useState(false);

  /** Resolves with the number of steps done, or null when there is no review to finish. */
  const finish = async (tenantId: string): Promise<number | null> => {
    const start = latest.current;
    if (!start) return null;
    const todo = pendingSteps(start);
    setRunning(true);
    const recorded = new Set<number>();
    const outcome = await runSteps<ReviewStep>(
      todo,
      (s) => sendReviewStep(s, tenantId),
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
    return outcome.done;
  };

  return { run, running, finish, clear: () => setRun(null) };
}
