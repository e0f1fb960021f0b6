// The guided hand-over when someone leaves: the plan from fresh lists, the successors, the run in
// its safe order with each step's result, and the record for the ticket.
import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { AdminApi } from '../../../api';
import type { Device, User } from '../../../types';
import { Dialog, DialogActions } from '../../../shared/dialog';
import { errorText } from '../../../shared/errors';
import { keyFingerprint } from '../../../shared/fingerprint';
import { copyText } from '../../../shared/copy-button';
import { saveTextFile } from '../../../shared/save-file';
import { notify } from '../../../shared/toast';
import { UserPicker } from '../../../shared/userpicker';
import { ErrorBox, Hint, Notice } from '../../../shared/ui';
import { runBounded } from '../bulk';
import {
  buildPlan,
  buildSteps,
  carryChoices,
  defaultChoices,
  offboardBlock,
  sameSteps,
  stepLabel,
  undecided,
  type Choice,
  type Lists,
  type Me,
  type Plan,
} from './plan';
import { runSteps, sendStep } from './runner';
import { HandoverRow, PersonSection } from './plan-sections';
import { readLog, USE_ACTIONS } from '../../access/access-log';
import type { LeaverEvents } from '../../access/leaver-exposure';
import { RunView, type Run } from './run-view';
import { recordFileName, recordJson, recordText, type RecordContext } from './record';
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

type Load = { status: 'loading' } | { status: 'error'; text: string } | { status: 'ready'; plan: Plan };

async function freshLists(ids: readonly string[]): Promise<Lists> {
  const [users, folders, keyed, groups] = await Promise.all([
    AdminApi.listUsers(),
    AdminApi.listSharedFolders(),
    AdminApi.keyedFolders(),
    AdminApi.listGroups(),
  ]);
  const devices = new Map<string, Device[]>();
  const listed = new Set((Array.isArray(users) ? users : []).map((u) => u.id));
  const asked = ids.filter((id) => listed.has(id));
  const answers = await runBounded(asked, 4, (id) => AdminApi.listUserDevices(id));
  for (const [i, a] of answers.entries()) {
    if (!a.ok) throw new Error(a.error);
    devices.set(asked[i], Array.isArray(a.value) ? a.value : []);
  }
  return {
    users: Array.isArray(users) ? users : [],
    folders: Array.isArray(folders) ? folders : [],
    keyed: Array.isArray(keyed) ? keyed : [],
    groups: Array.isArray(groups) ? groups : [],
    devices,
  };
}

export function OffboardingDialog({ people, users, me, recoveryAdminId, refresh, onClose }: OffboardingDialogProps) {
  const [ids, setIds] = useState<string[]>(() => people.map((u) => u.id));
  const [load, setLoad] = useState<Load>({ status: 'loading' });
  const [reload, setReload] = useState(0);
  const [choices, setChoices] = useState<Map<string, Choice>>(() => new Map());
  const [run, setRun] = useState<Run | null>(null);
  const [checking, setChecking] = useState(false);
  const [fingerprints, setFingerprints] = useState<ReadonlyMap<string, string>>(() => new Map());
  // The log's reveals and copies, once per opening: what each leaver could have read.
  const [uses, setUses] = useState<LeaverEvents>(null);
  const live = useRef(true);
  const body = useRef<HTMLDivElement>(null);
  const refreshRef = useRef(refresh);
  refreshRef.current = refresh;
  useEffect(
    () => () => {
      live.current = false;
    },
    [],
  );

  const planFrom = (lists: Lists): Plan => {
    const byId = new Map(lists.users.map((u) => [u.id, u]));
    const chosen = ids.map((id) => byId.get(id)).filter((u): u is User => !!u);
    const plan = buildPlan(chosen, lists, me, recoveryAdminId);
    for (const id of ids) {
      if (!byId.has(id)) {
        const was = people.find((u) => u.id === id) ?? users.find((u) => u.id === id);
        if (was) plan.blocked.push({ user: was, reason: 'No longer in this organisation.' });
      }
    }
    return plan;
  };

  useEffect(() => {
    if (ids.length === 0) return;
    let current = true;
    readLog(AdminApi.listAudit, USE_ACTIONS).then(
      (read) => current && setUses(read.events),
      () => current && setUses('unreadable'),
    );
    return () => {
      current = false;
    };
  }, [ids]);

  // Every opening (and "Plan again") reads the lists afresh, so only what is left is offered.
  useEffect(() => {
    if (ids.length === 0) return;
    let current = true;
    setLoad({ status: 'loading' });
    freshLists(ids).then(
      (lists) => {
        if (!current) return;
        const plan = planFrom(lists);
        setChoices(defaultChoices(plan));
        setLoad({ status: 'ready', plan });
      },
      (e: unknown) => current && setLoad({ status: 'error', text: errorText(e) }),
    );
    return () => {
      current = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- read again only on opening or on request
  }, [ids, reload]);

  const plan = load.status === 'ready' ? load.plan : null;
  const steps = useMemo(() => (plan ? buildSteps(plan, choices) : []), [plan, choices]);
  const open = plan ? undecided(plan, choices) : [];

  // Keyboard users land on the first decision, or on the button that starts the run.
  useEffect(() => {
    if (load.status !== 'ready' || run) return;
    const first = body.current?.querySelector<HTMLElement>(
      '.offboard-plan select, .offboard-plan input, .offboard-start',
    );
    first?.focus();
  }, [load.status, run]);

  const choose = (folderId: string, c: Choice) => setChoices((prev) => new Map(prev).set(folderId, c));

  const start = async () => {
    if (!plan || checking || open.length > 0 || steps.length === 0) return;
    // The plan may be minutes old: read the lists once more, and go only if it still holds, so
    // that a co-manager removed meanwhile cannot leave a folder without a manager unasked.
    setChecking(true);
    let fresh: Plan;
    try {
      fresh = planFrom(await freshLists(ids));
    } catch (e) {
      if (live.current) {
        setChecking(false);
        notify(errorText(e), 'error');
      }
      return;
    }
    if (!live.current) return;
    setChecking(false);
    const kept = carryChoices(fresh, choices);
    const planned = buildSteps(fresh, kept);
    if (undecided(fresh, kept).length > 0 || !sameSteps(planned, steps)) {
      setChoices(kept);
      setLoad({ status: 'ready', plan: fresh });
      notify('The lists changed since this plan was read: check it again before starting', 'error');
      return;
    }
    setLoad({ status: 'ready', plan: fresh });
    const at = new Date().toISOString().replace(/\.\d{3}Z$/, 'Z');
    setRun({ states: planned.map(() => ({ state: 'waiting' })), at, finished: false });
    // Fingerprints for the record, worked out while the steps go.
    const successors = planned.flatMap((s) => (s.kind === 'successor' ? [s.successor] : []));
    void Promise.all(
      successors.map(async (u) => [u.id, u.publicKey ? await keyFingerprint(u.publicKey) : null] as const),
    ).then((pairs) => {
      if (live.current) setFingerprints(new Map(pairs.filter((p): p is [string, string] => p[1] !== null)));
    });
    const outcome = await runSteps(planned, sendStep, errorText, (states) => {
      if (live.current) setRun((r) => (r ? { ...r, states } : r));
    });
    if (!live.current) return;
    setRun((r) => (r ? { ...r, states: outcome.states, finished: true } : r));
    const name = plan.people.length === 1 ? plan.people[0].user.email : `${plan.people.length} accounts`;
    if (outcome.failedAt < 0) notify(`Offboarded ${name}`);
    else notify(`Offboarding of ${name} stopped: ${stepLabel(planned[outcome.failedAt])} failed`, 'error');
    refreshRef.current();
  };

  const record = (): RecordContext | null =>
    plan && run ? { plan, choices, steps, states: run.states, by: me.email, at: run.at, fingerprints } : null;

  const save = async (ext: 'txt' | 'json') => {
    const ctx = record();
    if (!ctx) return;
    const text = ext === 'json' ? recordJson(ctx) : recordText(ctx);
    try {
      const out = await saveTextFile(
        recordFileName(ctx, ext),
        text,
        ext === 'json' ? 'application/json' : 'text/plain',
      );
      if (out.kind === 'saved') notify(`Saved ${out.name}`);
      else if (out.kind === 'downloaded') notify(`Downloaded ${out.name}`);
    } catch (e) {
      notify(errorText(e), 'error');
    }
  };

  const planAgain = () => {
    setRun(null);
    setReload((n) => n + 1);
  };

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
              onPick={(u) => setIds([u.id])}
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
              <button class="btn primary" onClick={() => setReload((n) => n + 1)}>
                Try again
              </button>
            </DialogActions>
          </>
        ) : run && plan ? (
          <RunView
            labels={steps.map(stepLabel)}
            run={run}
            onPlanAgain={planAgain}
            onCopy={() => {
              const ctx = record();
              if (ctx) void copyText(recordText(ctx), 'Record copied');
            }}
            onSave={(ext) => void save(ext)}
            onClose={onClose}
          />
        ) : plan ? (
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
                  These folders would be left without a manager. A successor new to a folder receives its key sealed to
                  their public key: compare the fingerprint with the one their device shows.
                </Hint>
                <ul class="offboard-handovers">
                  {plan.handovers.map((h) => (
                    <HandoverRow
                      key={h.folder.id}
                      h={h}
                      choice={choices.get(h.folder.id)}
                      onChoose={(c) => choose(h.folder.id, c)}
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
                Choose a successor, or confirm leaving without a manager:{' '}
                {open.map((h) => `“${h.folder.name}”`).join(', ')}.
              </p>
            )}
            <DialogActions>
              <button class="btn ghost" onClick={onClose}>
                Cancel
              </button>
              <button
                class="btn danger offboard-start"
                disabled={checking || open.length > 0 || steps.length === 0}
                onClick={() => void start()}
              >
                {checking
                  ? 'Checking the lists again…'
                  : `Start offboarding (${steps.length} ${steps.length === 1 ? 'step' : 'steps'})`}
              </button>
            </DialogActions>
          </div>
        ) : null}
      </div>
    </Dialog>
  );
}
