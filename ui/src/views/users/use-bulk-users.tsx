// The state of bulk actions on Users: the selection with its check-box column, and the paced run
// with its progress and per-row results.
import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { AdminApi } from '../../api';
import type { Tenant, User } from '../../types';
import { notify } from '../../shared/toast';
import { errorText } from '../../shared/errors';
import type { Column } from '../../shared/table';
import { SelectAll } from './bulk-select-all';
import {
  BULK_CONCURRENCY,
  appliesTo,
  notSelectableReason,
  pruneSelection,
  runBounded,
  summaryText,
  type BulkAction,
  type BulkKind,
  type Signedin,
} from './bulk';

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
