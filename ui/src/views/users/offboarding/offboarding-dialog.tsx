// The guided hand-over when someone leaves: the plan from fresh lists, the successors, the run in
// its safe order with each step's result, and the record for the ticket.
import { useEffect, useRef } from 'preact/hooks';
import type { User } from '../../../types';
import { Dialog, DialogActions } from '../../../shared/dialog';
import { copyText } from '../../../shared/copy-button';
import { UserPicker } from '../../../shared/userpicker';
import { ErrorBox, Hint } from '../../../shared/ui';
import { offboardBlock, stepLabel, type Me } from './plan';
import { PlanView } from './plan-view';
import { RunView } from './run-view';
import { recordText } from './record';
import { useOffboardingPlan } from './use-offboarding-plan';
import './offboarding.css';

export interface OffboardingDialogProps {
  /** The people to offboard; empty asks for one first. */
  people: User[];
  /** The users list, for the picker. */
  users: User[];
  me: Me;
  recoveryAdminId: string;
  refresh: () => void;
  onClose: () => void;
}

export function OffboardingDialog({ people, users, me, recoveryAdminId, refresh, onClose }: OffboardingDialogProps) {
  const o = useOffboardingPlan({ people, users, me, recoveryAdminId, refresh });
  const { ids, load, plan, steps, run } = o;
  const body = useRef<HTMLDivElement>(null);

  // Keyboard users land on the first decision, or on the button that starts the run.
  useEffect(() => {
    if (load.status !== 'ready' || run) return;
    const first = body.current?.querySelector<HTMLElement>(
      '.offboard-plan select, .offboard-plan input, .offboard-start',
    );
    first?.focus();
  }, [load.status, run]);

  const busy = run !== null && !run.finished;
  const title =
    ids.length === 0
      ? 'Offboard someone'
      : plan && plan.people.length === 1
        ? `Offboard ${plan.people[0].user.email}`
        : plan
          ? `Offboard ${plan.people.length} accounts`
          : 'Offboard…';

  return (
    <Dialog title={title} wide class="offboard-dialog" onClose={busy ? () => undefined : onClose}>
      <div ref={body}>
        {ids.length === 0 ? (
          <>
            <Hint>Choose the person who is leaving. The plan is read from fresh lists before anything is sent.</Hint>
            <UserPicker
              users={users.filter((u) => offboardBlock(u, me) === null)}
              label="Person to offboard"
              placeholder="Search by email…"
              onPick={o.pick}
            />
          </>
        ) : load.status === 'loading' ? (
          <p class="muted" aria-live="polite">
            Reading folders, groups and devices…
          </p>
        ) : load.status === 'error' ? (
          <>
            <ErrorBox>{load.text}</ErrorBox>
            <DialogActions>
              <button class="btn ghost" onClick={onClose}>
                Close
              </button>
              <button class="btn primary" onClick={o.retry}>
                Try again
              </button>
            </DialogActions>
          </>
        ) : run && plan ? (
          <RunView
            labels={steps.map(stepLabel)}
            run={run}
            onPlanAgain={o.planAgain}
            onCopy={() => {
              const ctx = o.record();
              if (ctx) void copyText(recordText(ctx), 'Record copied');
            }}
            onSave={o.save}
            onClose={onClose}
          />
        ) : plan ? (
          <PlanView
            plan={plan}
            choices={o.choices}
            steps={steps}
            open={o.open}
            uses={o.uses}
            checking={o.checking}
            onChoose={o.choose}
            onStart={() => void o.start()}
            onCancel={onClose}
          />
        ) : null}
      </div>
    </Dialog>
  );
}
