// The plan before the run: who is blocked, each person's section, the successors to choose, the
// steps in their order and the button that starts them.
import { DialogActions } from '../../../shared/dialog';
import { Hint, Notice } from '../../../shared/ui';
import type { LeaverEvents } from '../../access/leaver-exposure';
import type { Choice, Handover, Plan, Step } from './plan';
import { stepLabel } from './plan';
import { HandoverRow, PersonSection } from './plan-sections';

export interface PlanViewProps {
  plan: Plan;
  choices: Map<string, Choice>;
  steps: Step[];
  /** The handovers still waiting for a decision. */
  open: Handover[];
  uses: LeaverEvents;
  checking: boolean;
  onChoose: (folderId: string, c: Choice) => void;
  onStart: () => void;
  onCancel: () => void;
}

export function PlanView({ plan, choices, steps, open, uses, checking, onChoose, onStart, onCancel }: PlanViewProps) {
  return (
    <div class="offboard-plan">
      {plan.blocked.map((b) => (
        <Notice key={b.user.id}>
          {b.user.email}: {b.reason}
        </Notice>
      ))}
      {plan.people.map((p) => (
        <PersonSection key={p.user.id} p={p} uses={uses} />
      ))}
      {plan.handovers.length > 0 && (
        <section aria-label="Successors">
          <h3>Successors</h3>
          <Hint>
            These folders would be left without a manager. A successor new to a folder receives its key sealed to their
            public key: compare the fingerprint with the one their device shows.
          </Hint>
          <ul class="offboard-handovers">
            {plan.handovers.map((h) => (
              <HandoverRow
                key={h.folder.id}
                h={h}
                choice={choices.get(h.folder.id)}
                onChoose={(c) => onChoose(h.folder.id, c)}
              />
            ))}
          </ul>
        </section>
      )}
      {plan.people.length > 0 && (
        <section aria-label="Steps">
          <h3>Steps, in this order</h3>
          {steps.length === 0 ? (
            <p class="faint">Nothing is left to do.</p>
          ) : (
            <ol class="offboard-steps">
              {steps.map((s, i) => (
                <li key={i}>{stepLabel(s)}</li>
              ))}
            </ol>
          )}
        </section>
      )}
      {open.length > 0 && (
        <p class="offboard-waiting" role="status">
          Choose a successor, or confirm leaving without a manager: {open.map((h) => `“${h.folder.name}”`).join(', ')}.
        </p>
      )}
      <DialogActions>
        <button class="btn ghost" onClick={onCancel}>
          Cancel
        </button>
        <button
          class="btn danger offboard-start"
          disabled={checking || open.length > 0 || steps.length === 0}
          onClick={onStart}
        >
          {checking
            ? 'Checking the lists again…'
            : `Start offboarding (${steps.length} ${steps.length === 1 ? 'step' : 'steps'})`}
        </button>
      </DialogActions>
    </div>
  );
}
