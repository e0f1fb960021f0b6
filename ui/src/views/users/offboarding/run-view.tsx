// The run as it goes: progress, each step's result, and what can be done with the record after.
import { useEffect, useRef } from 'preact/hooks';
import { DialogActions } from '../../../shared/dialog';
import { Notice } from '../../../shared/ui';
import { runProgressText, type StepState } from './runner';

export interface Run {
  states: StepState[];
  at: string;
  finished: boolean;
}

const STATE_TEXT: Record<StepState['state'], string> = {
  waiting: 'waiting',
  running: 'running…',
  done: 'done',
  failed: 'failed',
  'not-run': 'not run',
};

export interface RunViewProps {
  labels: string[];
  run: Run;
  onPlanAgain: () => void;
  onCopy: () => void;
  onSave: (ext: 'txt' | 'json') => void;
  onClose: () => void;
}

export function RunView({ labels, run, onPlanAgain, onCopy, onSave, onClose }: RunViewProps) {
  const done = run.states.filter((s) => s.state === 'done').length;
  const failed = run.states.some((s) => s.state === 'failed');
  const first = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    if (run.finished) first.current?.focus();
  }, [run.finished]);
  return (
    <div class="offboard-run">
      <div class="offboard-progress">
        <progress
          max={labels.length}
          value={done}
          aria-label="Offboarding progress"
          aria-valuemin={0}
          aria-valuemax={labels.length}
          aria-valuenow={done}
        />
        <span aria-live="polite">{runProgressText(run.states)}</span>
      </div>
      <ol class="offboard-steps" aria-label="Step results">
        {labels.map((label, i) => {
          const s = run.states[i];
          return (
            <li key={i} class={`step-${s.state}`} data-state={s.state}>
              <span>{label}</span> <span class="offboard-state">{STATE_TEXT[s.state]}</span>
              {s.state === 'failed' && <span class="offboard-error">: {s.error}</span>}
            </li>
          );
        })}
      </ol>
      {run.finished && failed && (
        <Notice>
          Nothing after the failed step was sent. Plan again reads the lists afresh and offers only what is left.
        </Notice>
      )}
      {run.finished && (
        <DialogActions>
          {failed && (
            <button ref={first} class="btn primary" onClick={onPlanAgain}>
              Plan again
            </button>
          )}
          <button ref={failed ? undefined : first} class="btn ghost" onClick={onCopy}>
            Copy record
          </button>
          <button class="btn ghost" onClick={() => onSave('txt')}>
            Save record
          </button>
          <button class="btn ghost" onClick={() => onSave('json')}>
            Save as JSON
          </button>
          <button class="btn" onClick={onClose}>
            Close
          </button>
        </DialogActions>
      )}
    </div>
  );
}
