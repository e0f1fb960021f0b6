// Carries out an offboarding plan one step at a time, in order. The first failure stops the run:
// every later step is left unsent, so opening the plan again from fresh lists picks up from there.
import { AdminApi } from '../../../api';
import type { Step } from './plan';

export type StepState =
  | { state: 'waiting' }
  | { state: 'running' }
  | { state: 'done' }
  | { state: 'failed'; error: string }
  | { state: 'not-run' };

export interface RunOutcome {
  states: StepState[];
  done: number;
  /** Index of the step that failed, or -1 when every step was done. */
  failedAt: number;
}

/** The command each step sends. */
export function sendStep(step: Step): Promise<unknown> {
  switch (step.kind) {
    case 'successor':
      return AdminApi.setMember(step.folder.id, step.grant);
    case 'folder':
      return AdminApi.removeMember(step.folder.id, step.person.id);
    case 'group':
      return AdminApi.setGroupMember(step.group.id, step.person.id, false);
    case 'role':
      return AdminApi.setUserRole(step.person.id, 'user');
    case 'suspend':
      return AdminApi.setUserActive(step.person.id, false);
  }
}

/**
 * Runs the steps one after another (never two at once: a later step relies on an earlier one
 * having been done). `onChange` hears every state change with the whole list.
 */
export async function runSteps<S = Step>(
  steps: readonly S[],
  send: (step: S) => Promise<unknown>,
  describe: (e: unknown) => string,
  onChange?: (states: StepState[]) => void,
): Promise<RunOutcome> {
  const states: StepState[] = steps.map(() => ({ state: 'waiting' }));
  const tell = () => onChange?.(states.slice());
  tell();
  for (let i = 0; i < steps.length; i++) {
    states[i] = { state: 'running' };
    tell();
    try {
      await send(steps[i]);
      states[i] = { state: 'done' };
    } catch (e) {
      states[i] = { state: 'failed', error: describe(e) };
      for (let j = i + 1; j < steps.length; j++) states[j] = { state: 'not-run' };
      tell();
      return { states, done: i, failedAt: i };
    }
    tell();
  }
  return { states, done: steps.length, failedAt: -1 };
}

/** The line beside the progress bar. */
export function runProgressText(states: readonly StepState[]): string {
  const total = states.length;
  const done = states.filter((s) => s.state === 'done').length;
  const failed = states.findIndex((s) => s.state === 'failed');
  if (failed >= 0) {
    const left = total - done;
    return `Stopped at step ${failed + 1} of ${total}: ${done} done, ${left} left`;
  }
  if (done === total) return `All ${total} ${total === 1 ? 'step' : 'steps'} done`;
  return `Step ${Math.min(done + 1, total)} of ${total}…`;
}
