// The finishing run's progress: a summary read out as it changes, and each step with its state.
import { runProgressText } from '../users/offboarding/runner';
import { stepLabel } from './review-steps';
import type { ReviewRun } from './use-review-run';

export function ReviewRunList({ run }: { run: ReviewRun }) {
  return (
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
  );
}
