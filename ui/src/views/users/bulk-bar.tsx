// Bulk actions on Users: the selection with its check-box column, the bar of actions over the
// table, the confirmation, and the paced run with its progress and per-row results.
import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { AdminApi } from '../../api';
import type { Tenant, User } from '../../types';
import { notify } from '../../shared/toast';
import { errorText } from '../../shared/errors';
import { filterItems } from '../../shared/paging';
import { Dialog, DialogActions } from '../../shared/dialog';
import type { Column } from '../../shared/table';
import { Field, Hint } from '../../shared/ui';
import { DestinationField, MOVE_HINT } from './move-dialog';
import { assignableRoles, roleInfo } from './roles';
import {
  BULK_CONCURRENCY,
  accounts,
  actionTitle,
  appliesTo,
  headerState,
  notSelectableReason,
  preview,
  progressText,
  pruneSelection,
  runBounded,
  selectableIds,
  summaryText,
  toggleAll,
  type BulkAction,
  type BulkKind,
  type Signedin,
} from './bulk';
import './bulk.css';

export type RowResult = { state: 'waiting' | 'done' } | { state: 'failed'; error: string };

interface Run {
  action: BulkAction;
  total: number;
  settled: number;
}

export interface BulkOptions {
  users: User[];
  /** The search text of a user, as the table's filter reads it. */
  text: (u: User) => string;
  me: Signedin;
  /** Organisations the accounts may be moved to. */
  destinations: Tenant[];
  refresh: () => void;
}

function send(action: BulkAction, u: User): Promise<unknown> {
  switch (action.kind) {
    case 'suspend':
      return AdminApi.setUserActive(u.id, false);
    case 'reactivate':
      return AdminApi.setUserActive(u.id, true);
    case 'role':
      return AdminApi.setUserRole(u.id, action.role);
    case 'move':
      return AdminApi.moveUser(u.id, action.tenantId);
  }
}

export function useBulkUsers({ users, text, me, destinations, refresh }: BulkOptions) {
  const [selected, setSelected] = useState<ReadonlySet<string>>(() => new Set());
  const [results, setResults] = useState<ReadonlyMap<string, RowResult>>(() => new Map());
  const [run, setRun] = useState<Run | null>(null);
  const [asking, setAsking] = useState<BulkKind | null>(null);
  const refreshRef = useRef(refresh);
  refreshRef.current = refresh;

  // A new list (after a refresh or a switch of organisation) drops rows that left it.
  useEffect(() => {
    setSelected((prev) => pruneSelection(prev, users, me));
    setResults((prev) => {
      if (prev.size === 0) return prev;
      const present = new Set(users.map((u) => u.id));
      const next = new Map([...prev].filter(([id]) => present.has(id)));
      return next.size === prev.size ? prev : next;
    });
  }, [users, me.role, me.userId]); // eslint-disable-line react-hooks/exhaustive-deps -- `me` is rebuilt each render

  const chosen = useMemo(() => users.filter((u) => selected.has(u.id)), [users, selected]);

  const toggle = (id: string) =>
    setSelected((prev) => {
      const next = new Set(prev);
      if (!next.delete(id)) next.add(id);
      return next;
    });

  const start = async (action: BulkAction) => {
    const targets = chosen.filter((u) => appliesTo(action, u));
    setAsking(null);
    if (targets.length === 0) return;
    setResults(new Map(targets.map((u) => [u.id, { state: 'waiting' }])));
    setRun({ action, total: targets.length, settled: 0 });
    const outcomes = await runBounded(
      targets,
      BULK_CONCURRENCY,
      (u) => send(action, u),
      (index, outcome) => {
        const id = targets[index].id;
        const result: RowResult = outcome.ok ? { state: 'done' } : { state: 'failed', error: outcome.error };
        setResults((prev) => new Map(prev).set(id, result));
        setRun((r) => (r ? { ...r, settled: r.settled + 1 } : r));
      },
      errorText,
    );
    const succeeded = new Set(targets.filter((_, i) => outcomes[i].ok).map((u) => u.id));
    const failed = targets.length - succeeded.size;
    setSelected((prev) => new Set([...prev].filter((id) => !succeeded.has(id))));
    setRun(null);
    notify(summaryText(action, succeeded.size, failed), failed > 0 ? 'error' : 'info');
    refreshRef.current();
  };

  /** The check-box column; the header box covers every pickable row that matches `query`, on all pages. */
  const column = (query: string): Column<User> => ({
    header: (
      <SelectAll
        users={users}
        text={text}
        query={query}
        me={me}
        selected={selected}
        disabled={run !== null}
        onChange={setSelected}
      />
    ),
    label: 'Selection',
    cellClass: 'bulk-cell',
    cell: (u) => {
      const reason = notSelectableReason(u, me);
      const result = results.get(u.id);
      return (
        <span class="bulk-pick">
          <input
            type="checkbox"
            class="accent-check"
            aria-label={`Select ${u.email}`}
            title={reason ?? undefined}
            checked={selected.has(u.id)}
            disabled={reason !== null || run !== null}
            onChange={() => toggle(u.id)}
          />
          {result?.state === 'waiting' && (
            <span class="bulk-note" aria-label="Waiting">
              …
            </span>
          )}
          {result?.state === 'done' && (
            <span class="bulk-note ok" aria-label="Done">
              ✓
            </span>
          )}
          {result?.state === 'failed' && <span class="bulk-note error">{result.error}</span>}
        </span>
      );
    },
  });

  return {
    selected,
    chosen,
    results,
    run,
    asking,
    ask: setAsking,
    start,
    clear: () => setSelected(new Set()),
    me,
    destinations,
    column,
  };
}

export type Bulk = ReturnType<typeof useBulkUsers>;

interface SelectAllProps {
  users: User[];
  text: (u: User) => string;
  query: string;
  me: Signedin;
  selected: ReadonlySet<string>;
  disabled: boolean;
  onChange: (next: Set<string>) => void;
}

function SelectAll({ users, text, query, me, selected, disabled, onChange }: SelectAllProps) {
  const candidates = useMemo(
    () => selectableIds(filterItems(users, text, query), me),
    // eslint-disable-next-line react-hooks/exhaustive-deps -- `me` and `text` are rebuilt each render
    [users, query, me.role, me.userId],
  );
  const state = headerState(selected, candidates);
  const box = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (box.current) box.current.indeterminate = state === 'some';
  }, [state]);
  return (
    <input
      ref={box}
      type="checkbox"
      class="accent-check"
      aria-label={query.trim() ? 'Select every matching user' : 'Select every user'}
      checked={state === 'all'}
      disabled={disabled || candidates.length === 0}
      onChange={() => onChange(toggleAll(selected, candidates))}
    />
  );
}

/** The bar over the table while anything is picked or a run goes on. */
export function BulkBar({ bulk, onOffboard }: { bulk: Bulk; onOffboard?: (users: User[]) => void }) {
  const { chosen, run, asking, me, destinations } = bulk;
  if (chosen.length === 0 && run === null && asking === null) return null;
  const busy = run !== null;
  const grantable = assignableRoles(me.role);
  const count = (action: BulkAction) => chosen.filter((u) => appliesTo(action, u)).length;
  return (
    <div class="bulk-bar" role="region" aria-label="Bulk actions">
      <strong class="bulk-count">{`${chosen.length} selected`}</strong>
      {run ? (
        <span class="bulk-progress">
          <progress
            max={run.total}
            value={run.settled}
            aria-label="Bulk progress"
            aria-valuemin={0}
            aria-valuemax={run.total}
            aria-valuenow={run.settled}
          />
          <span aria-live="polite">{progressText(run.action, run.settled, run.total)}</span>
        </span>
      ) : (
        <span class="bulk-actions">
          <button
            class="btn danger small"
            disabled={busy || count({ kind: 'suspend' }) === 0}
            onClick={() => bulk.ask('suspend')}
          >
            Suspend
          </button>
          <button
            class="btn small"
            disabled={busy || count({ kind: 'reactivate' }) === 0}
            onClick={() => bulk.ask('reactivate')}
          >
            Reactivate
          </button>
          {grantable.length > 0 && (
            <button class="btn ghost small" disabled={busy} onClick={() => bulk.ask('role')}>
              Change role…
            </button>
          )}
          {destinations.length > 0 && (
            <button class="btn ghost small" disabled={busy} onClick={() => bulk.ask('move')}>
              Move to organisation…
            </button>
          )}
          {onOffboard && (
            <button class="btn ghost small" disabled={busy} onClick={() => onOffboard(chosen)}>
              Offboard…
            </button>
          )}
          <button class="btn ghost small" disabled={busy} onClick={bulk.clear}>
            Clear selection
          </button>
        </span>
      )}
      {asking && (
        <BulkConfirm
          kind={asking}
          users={chosen}
          roles={grantable}
          destinations={destinations}
          onCancel={() => bulk.ask(null)}
          onConfirm={(action) => void bulk.start(action)}
        />
      )}
    </div>
  );
}

interface BulkConfirmProps {
  kind: BulkKind;
  users: User[];
  roles: readonly string[];
  destinations: Tenant[];
  onCancel: () => void;
  onConfirm: (action: BulkAction) => void;
}

const HINTS: Record<BulkKind, string> = {
  suspend:
    'Suspended accounts lose access at once and their sessions end; their vaults and folder memberships stay, so this can be undone.',
  reactivate: 'Reactivated accounts can sign in again straight away.',
  role: 'Each account gets the role chosen here. Administrators hold every permission of their organisation.',
  move: MOVE_HINT,
};

const LEFT_OUT: Record<BulkKind, string> = {
  suspend: 'already suspended',
  reactivate: 'already active',
  role: 'already in that role',
  move: '',
};

/** Names the count and the first few accounts before anything is sent. */
export function BulkConfirm({ kind, users, roles, destinations, onCancel, onConfirm }: BulkConfirmProps) {
  const [role, setRole] = useState(roles[roles.length - 1] ?? '');
  const [target, setTarget] = useState(destinations[0]?.id ?? '');
  const to = destinations.find((t) => t.id === target);
  const action: BulkAction =
    kind === 'role'
      ? { kind, role }
      : kind === 'move'
        ? { kind, tenantId: target, tenantName: to ? to.name : 'another tenant' }
        : { kind };
  const targets = users.filter((u) => appliesTo(action, u));
  const { shown, more } = preview(targets.map((u) => u.email));
  const skipped = users.length - targets.length;
  const title = actionTitle(action, targets.length);
  return (
    <Dialog title={title} onClose={onCancel}>
      <Hint>{HINTS[kind]}</Hint>
      {kind === 'role' && (
        <Field label="New role" id="bulk-role">
          <select id="bulk-role" class="input" value={role} onChange={(e) => setRole(e.currentTarget.value)}>
            {roles.map((r) => (
              <option key={r} value={r}>
                {roleInfo(r).label}
              </option>
            ))}
          </select>
        </Field>
      )}
      {kind === 'move' && (
        <DestinationField id="bulk-move-target" destinations={destinations} value={target} onChange={setTarget} />
      )}
      <ul class="bulk-emails" aria-label="Accounts">
        {shown.map((e) => (
          <li key={e}>{e}</li>
        ))}
        {more > 0 && <li class="muted">{`and ${more} more`}</li>}
      </ul>
      {skipped > 0 && (
        <p class="muted small-text">{`${accounts(skipped)} of the selection ${skipped === 1 ? 'is' : 'are'} ${LEFT_OUT[kind]} and left as ${skipped === 1 ? 'it is' : 'they are'}.`}</p>
      )}
      <DialogActions>
        <button class="btn ghost" onClick={onCancel}>
          Cancel
        </button>
        <button
          class={kind === 'suspend' ? 'btn danger' : 'btn primary'}
          disabled={targets.length === 0}
          onClick={() => onConfirm(action)}
        >
          {title}
        </button>
      </DialogActions>
    </Dialog>
  );
}
