import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { AdminApi } from '../api';
import { notify } from '../shared/toast';
import { errorText } from '../shared/errors';
import { SearchBox } from '../shared/searchbox';
import { Badge } from '../shared/badge';
import { Empty, Pane } from '../shared/ui';
import { formatAuditTime } from '../shared/time';
import {
  AUDIT_PAGE_SIZE,
  EVENT_LABELS,
  FILTER_KEYS,
  auditQuery,
  eventLabel,
  matchesEvent,
  type AuditEvent,
} from './audit-query';
import './views.css';

export function AuditView({ activeTenant }: { activeTenant: string | null }) {
  const [events, setEvents] = useState<AuditEvent[]>([]);
  const [filter, setFilter] = useState('');
  const [search, setSearch] = useState('');
  const [loading, setLoading] = useState(false);
  const [ended, setEnded] = useState(false);
  // A first page supersedes any load still running; its late answer is dropped.
  const loadSeq = useRef(0);

  const load = async (before: string | undefined, append: boolean, action: string) => {
    const seq = ++loadSeq.current;
    setLoading(true);
    try {
      const page = (await AdminApi.listAudit(auditQuery(action, before))) as AuditEvent[];
      if (seq !== loadSeq.current) return;
      const list = Array.isArray(page) ? page : [];
      setEvents((old) => (append ? [...old, ...list] : list));
      setEnded(list.length < AUDIT_PAGE_SIZE);
    } catch (e) {
      if (seq === loadSeq.current) notify(errorText(e), 'error');
    } finally {
      if (seq === loadSeq.current) setLoading(false);
    }
  };

  useEffect(() => {
    setEvents([]);
    setEnded(false);
    setSearch('');
    setFilter('');
    void load(undefined, false, '');
  }, [activeTenant]);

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
        </>
      }
      description="Security-relevant events in this organisation — sign-ins, account and folder lifecycle, membership changes, and client-reported password reveals and copies. Newest first."
    >
      {events.length === 0 && !loading ? (
        <Empty>No activity recorded yet.</Empty>
      ) : (
        <table class="table">
          <thead>
            <tr>
              <th style={{ width: '172px' }}>When</th>
              <th style={{ width: '240px' }}>Actor</th>
              <th style={{ width: '190px' }}>Event</th>
              <th>Target</th>
              <th style={{ width: '130px' }}>IP</th>
            </tr>
          </thead>
          <tbody>
            {shown.map((e) => (
              <tr key={e.id} data-event={e.id}>
                <td class="mono">{formatAuditTime(e.createdAt)}</td>
                <td class="wrap">{e.actorEmail ? e.actorEmail : <span class="faint">system</span>}</td>
                <td>
                  <Badge>{eventLabel(e.action)}</Badge>
                </td>
                <td class="wrap">
                  {e.targetName ? e.targetName : <span class="faint">—</span>}
                  {e.detail && (
                    <>
                      <span class="faint"> · </span>
                      {e.detail}
                    </>
                  )}
                </td>
                <td class="mono faint ip">{e.ip}</td>
              </tr>
            ))}
          </tbody>
        </table>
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
    </Pane>
  );
}
