// The guided hand-over when someone leaves: the plan from fresh lists, the successors, the run in
// its safe order with each step's result, and the record for the ticket.
import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { AdminApi } from '../../../api';
import type { Device, User } from '../../../types';
import { Dialog, DialogActions } from '../../../shared/dialog';
import { errorText } from '../../../shared/errors';
import { Fingerprint, keyFingerprint } from '../../../shared/fingerprint';
import { copyText } from '../../../shared/copy-button';
import { saveTextFile } from '../../../shared/save-file';
import { notify } from '../../../shared/toast';
import { UserPicker } from '../../../shared/userpicker';
import { Badge } from '../../../shared/badge';
import { ErrorBox, Hint, Notice } from '../../../shared/ui';
import { runBounded } from '../bulk';
import { RoleBadge } from '../user-badges';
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
  type Handover,
  type Lists,
  type Me,
  type PersonPlan,
  type Plan,
} from './plan';
import { runProgressText, runSteps, sendStep, type StepState } from './runner';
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

interface Run {
  states: StepState[];
  at: string;
  finished: boolean;
}

async function freshLists(ids: readonly string[]): Promise<Lists> {
  const [users, folders, keyed, groups] = await Promise.all([
    AdminApi.listUsers(),
    AdminApi.listFolders(),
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

const MARKS = {
  'only-member': { text: 'only member', warn: true },
  'only-manager': { text: 'only manager', warn: true },
  'co-manager': { text: 'another manager stays', warn: false },
  member: { text: '', warn: false },
} as const;

function PersonSection({ p }: { p: PersonPlan }) {
  return (
    <section class="offboard-person" aria-label={`Plan for ${p.user.email}`}>
      <h4>
        <span class="mono">{p.user.email}</span> <RoleBadge role={p.user.role} />{' '}
        {!p.user.active && <Badge kind="warn">suspended</Badge>}
      </h4>
      <dl class="offboard-facts">
        <dt>Shared folders</dt>
        <dd>
          {p.folders.length === 0 ? (
            <span class="faint">none</span>
          ) : (
            <ul class="offboard-list" aria-label={`Folders of ${p.user.email}`}>
              {p.folders.map((f) => (
                <li key={f.folder.id}>
                  “{f.folder.name}” <span class="faint">as {f.role}</span>{' '}
                  {MARKS[f.mark].text && (
                    <Badge kind={MARKS[f.mark].warn ? 'warn' : undefined}>{MARKS[f.mark].text}</Badge>
                  )}
                </li>
              ))}
            </ul>
          )}
        </dd>
        <dt>Groups</dt>
        <dd>
          {p.groups.length === 0 ? <span class="faint">none</span> : p.groups.map((g) => `“${g.name}”`).join(', ')}
        </dd>
        <dt>Waiting devices</dt>
        <dd>
          {p.waitingDevices.length === 0 ? (
            <span class="faint">none</span>
          ) : (
            <>
              {p.waitingDevices.map((d) => d.name).join(', ')}
              <span class="faint"> — left unapproved; a suspended account cannot use them</span>
            </>
          )}
        </dd>
        <dt>Administrator role</dt>
        <dd>{p.role ? p.role.note : <span class="faint">none</span>}</dd>
        <dt>Account</dt>
        <dd>{p.suspend ? 'suspended at the end' : 'already suspended'}</dd>
      </dl>
      {p.recoveryAdmin && (
        <Notice>
          {p.user.email} is this organisation's recovery administrator. Taking away their role leaves it without one:
          appoint another in the Tenants view.
        </Notice>
      )}
    </section>
  );
}

function HandoverRow({
  h,
  choice,
  onChoose,
}: {
  h: Handover;
  choice: Choice | undefined;
  onChoose: (c: Choice) => void;
}) {
  const chosenId = choice && 'successorId' in choice ? choice.successorId : '';
  const chosen = h.candidates.find((c) => c.user.id === chosenId);
  const leaving = !chosen;
  const holders = h.keyHolders.map((m) => m.email).join(', ');
  return (
    <li class="offboard-handover" data-folder={h.folder.name}>
      <strong>“{h.folder.name}”</strong>
      {!h.keyHeld && (
        <Notice>
          This console does not hold the key of “{h.folder.name}”, so it cannot add a new manager.{' '}
          {holders
            ? `Members who hold it and could add one: ${holders}.`
            : 'Nobody else holds its key: once the people leaving are out, its items cannot be opened again.'}
        </Notice>
      )}
      {h.keyHeld && h.onlyMembers && <Notice>Nobody else is a member of this folder.</Notice>}
      <div class="offboard-choice">
        <label>
          <span class="offboard-choice-label">Successor</span>
          <select
            class="input"
            aria-label={`Successor for ${h.folder.name}`}
            value={chosenId}
            onChange={(e) => {
              const id = e.currentTarget.value;
              onChoose(id ? { successorId: id } : { leave: true, confirmed: false });
            }}
          >
            {h.candidates.map((c) => (
              <option key={c.user.id} value={c.user.id}>
                {c.user.email}
                {c.existing ? ' (member: promote to manager)' : ' (add as manager)'}
              </option>
            ))}
            <option value="">— nobody: leave without a manager —</option>
          </select>
        </label>
        {chosen?.user.publicKey && (
          <span class="offboard-fingerprint">
            Key fingerprint <Fingerprint publicKey={chosen.user.publicKey} />
            {!chosen.existing && <span class="faint"> — the folder key is sealed to this key</span>}
          </span>
        )}
      </div>
      {h.candidates.length === 0 && (
        <p class="faint small-text">
          {h.keyHeld
            ? 'No active account with a sharing key can take it over.'
            : 'No member who stays can be promoted.'}
        </p>
      )}
      {leaving && (
        <label class="check offboard-confirm">
          <input
            type="checkbox"
            class="accent-check"
            checked={!!choice && 'leave' in choice && choice.confirmed}
            onChange={(e) => onChoose({ leave: true, confirmed: e.currentTarget.checked })}
          />
          Leave “{h.folder.name}” without a manager
        </label>
      )}
    </li>
  );
}

const STATE_TEXT: Record<StepState['state'], string> = {
  waiting: 'waiting',
  running: 'running…',
  done: 'done',
  failed: 'failed',
  'not-run': 'not run',
};

export function OffboardingDialog({ people, users, me, recoveryAdminId, refresh, onClose }: OffboardingDialogProps) {
  const [ids, setIds] = useState<string[]>(() => people.map((u) => u.id));
  const [load, setLoad] = useState<Load>({ status: 'loading' });
  const [reload, setReload] = useState(0);
  const [choices, setChoices] = useState<Map<string, Choice>>(() => new Map());
  const [run, setRun] = useState<Run | null>(null);
  const [checking, setChecking] = useState(false);
  const [fingerprints, setFingerprints] = useState<ReadonlyMap<string, string>>(() => new Map());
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
              <PersonSection key={p.user.id} p={p} />
            ))}
            {plan.handovers.length > 0 && (
              <section aria-label="Successors">
                <h4>Successors</h4>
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
                <h4>Steps, in this order</h4>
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

interface RunViewProps {
  labels: string[];
  run: Run;
  onPlanAgain: () => void;
  onCopy: () => void;
  onSave: (ext: 'txt' | 'json') => void;
  onClose: () => void;
}

function RunView({ labels, run, onPlanAgain, onCopy, onSave, onClose }: RunViewProps) {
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
