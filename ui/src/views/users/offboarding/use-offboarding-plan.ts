// The offboarding's state: the people, the plan read from fresh lists, the choices, and the run
// with its record.
import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import type { User } from '../../../types';
import { errorText } from '../../../shared/errors';
import { keyFingerprint } from '../../../shared/fingerprint';
import { notify } from '../../../shared/toast';
import {
  buildPlan,
  buildSteps,
  carryChoices,
  defaultChoices,
  sameSteps,
  stepLabel,
  undecided,
  type Choice,
  type Lists,
  type Me,
  type Plan,
} from './plan';
import { runSteps, sendStep } from './runner';
import { freshLists } from './fresh-lists';
import { useLeaverUses } from './use-leaver-uses';
import type { Run } from './run-view';
import type { RecordContext } from './record';
import { saveRecord } from './save-record';

type Load = { status: 'loading' } | { status: 'error'; text: string } | { status: 'ready'; plan: Plan };

export interface OffboardingPlanOptions {
  people: User[];
  users: User[];
  me: Me;
  recoveryAdminId: string;
  refresh: () => void;
}

export function useOffboardingPlan({ people, users, me, recoveryAdminId, refresh }: OffboardingPlanOptions) {
  const [ids, setIds] = useState<string[]>(() => people.map((u) => u.id));
  const [load, setLoad] = useState<Load>({ status: 'loading' });
  const [reload, setReload] = useState(0);
  const [choices, setChoices] = useState<Map<string, Choice>>(() => new Map());
  const [run, setRun] = useState<Run | null>(null);
  const [checking, setChecking] = useState(false);
  const [fingerprints, setFingerprints] = useState<ReadonlyMap<string, string>>(() => new Map());
  const uses = useLeaverUses(ids);
  const live = useRef(true);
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

  const save = (ext: 'txt' | 'json') => {
    const ctx = record();
    if (ctx) void saveRecord(ctx, ext);
  };

  const planAgain = () => {
    setRun(null);
    setReload((n) => n + 1);
  };

  return {
    ids,
    pick: (u: User) => setIds([u.id]),
    load,
    retry: () => setReload((n) => n + 1),
    plan,
    choices,
    steps,
    open,
    uses,
    run,
    checking,
    choose,
    start,
    record,
    save,
    planAgain,
  };
}
