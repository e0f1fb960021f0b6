// The Activity tab: the organisation's audit events, newest first, a page at a time.
import { useCallback, useEffect, useMemo, useState } from 'preact/hooks';
import { AdminApi } from '../../api';
import type { AuditEvent } from '../../types';
import { useLatestLoad } from '../../shared/latest-load';
import { SearchBox } from '../../shared/searchbox';
import { Badge } from '../../shared/badge';
import { Table, type Column } from '../../shared/table';
import { Empty, Pane } from '../../shared/ui';
import { formatAuditTime } from '../../shared/time';
import { timeValue } from '../../shared/sort';
import { useIntent } from '../../shared/intents';
import { AUDIT_PAGE_SIZE, EVENT_LABELS, FILTER_KEYS, auditQuery, eventLabel, matchesEvent } from './audit-query';
import { ExportDialog } from './export-dialog';
import '../views.css';

const columns: Column<AuditEvent>[] = [
  {
    header: 'When',
    width: 172,
    cellClass: 'mono',
    cell: (e) => formatAuditTime(e.createdAt),
    sortBy: (e) => timeValue(e.createdAt),
  },
  {
    header: 'Actor',
    width: 240,
    cellClass: 'wrap',
    cell: (e) => (e.actorEmail ? e.actorEmail : <span class="faint">system</span>),
    sortBy: (e) => e.actorEmail,
  },
  {
    header: 'Event',
    width: 190,
    cell: (e) => <Badge>{eventLabel(e.action)}</Badge>,
    sortBy: (e) => eventLabel(e.action),
  },
  {
    header: 'Target',
    cellClass: 'wrap',
    sortBy: (e) => e.targetName,
    cell: (e) => (
      <>
        {e.targetName ? e.targetName : <span class="faint">—</span>}
        {e.detail && (
          <>
            <span class="faint"> · </span>
            {e.detail}
          </>
        )}
      </>
    ),
  },
  { header: 'IP', width: 130, cellClass: 'mono faint ip', cell: (e) => e.ip, sortBy: (e) => e.ip },
];

export function AuditView({
  activeTenant,
  organisationName = '',
}: {
  activeTenant: string | null;
  /** The organisation as the page shows it: chained exports are recorded under it. */
  organisationName?: string;
}) {
  const [events, setEvents] = useState<AuditEvent[]>([]);
  const [filter, setFilter] = useState('');
  const [search, setSearch] = useState('');
  const [loading, setLoading] = useState(false);
  const [ended, setEnded] = useState(false);
  const [exporting, setExporting] = useState(false);
  // A first page supersedes any load still running; its late answer is dropped.
  const latest = useLatestLoad();

  const load = useCallback(
    async (before: string | undefined, append: boolean, action: string) => {
      setLoading(true);
      const stillLatest = await latest(
        () => AdminApi.listAudit(auditQuery(action, before)),
        (page) => {
          const list = Array.isArray(page) ? page : [];
          setEvents((old) => (append ? [...old, ...list] : list));
          setEnded(list.length < AUDIT_PAGE_SIZE);
        },
      );
      if (stillLatest) setLoading(false);
    },
    [latest],
  );

  useEffect(() => {
    setEvents([]);
    setEnded(false);
    setSearch('');
    setFilter('');
    void load(undefined, false, '');
  }, [activeTenant, load]);

  useIntent('export-activity', () => setExporting(true));

  const changeFilter = (value: string) => {
    setFilter(value);
    void load(undefined, false, value);
  };

  const shown = useMemo(
    () => (search.trim() ? events.filter((e) => matchesEvent(e, search)) : events),
    [events, search],
  );
  const searching = search.trim() !== '';

  return (
    <Pane
      title="Activity log"
      controls={
        <>
          <label class="sr-only" for="audit-filter">
            Event type
          </label>
          <select
            id="audit-filter"
            class="input w-200"
            value={filter}
            onChange={(e) => changeFilter(e.currentTarget.value)}
          >
            <option value="">All events</option>
            {FILTER_KEYS.map((k) => (
              <option key={k} value={k}>
                {EVENT_LABELS[k]}
              </option>
            ))}
          </select>
          <SearchBox value={search} onInput={setSearch} placeholder="Search actor or target…" label="Search events" />
          <button class="btn ghost" onClick={() => setExporting(true)}>
            Export…
          </button>
        </>
      }
      description="Security-relevant events in this organisation — sign-ins, account and folder lifecycle, membership changes, and client-reported password reveals and copies. Newest first."
    >
      {events.length === 0 && !loading ? (
        <Empty>No activity recorded yet.</Empty>
      ) : (
        // The server pages this log: a sort orders the events loaded so far.
        <Table
          columns={columns}
          rows={shown}
          rowKey={(e) => e.id}
          rowAttributes={(e) => ({ 'data-event': e.id })}
          sortName="activity"
        />
      )}
      {searching && events.length > 0 && shown.length === 0 && <Empty>No loaded events match “{search}”.</Empty>}
      <div class="list-foot">
        <span class="faint" data-testid="audit-count">
          {shown.length} shown{searching ? ` (of ${events.length} loaded)` : ''}
        </span>
        {!ended && events.length > 0 && (
          <button
            class="btn ghost small"
            disabled={loading}
            onClick={() => void load(events[events.length - 1].createdAt, true, filter)}
          >
            {loading ? 'Loading…' : 'Load older'}
          </button>
        )}
      </div>
      {exporting && (
        <ExportDialog filter={filter} organisationName={organisationName} onClose={() => setExporting(false)} />
      )}
    </Pane>
  );
}
