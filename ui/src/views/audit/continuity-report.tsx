// What a full chained export found when it compared the server's log with the last one.
import type { AuditContinuity, AuditEventRef } from '../../types';
import { ErrorBox } from '../../shared/ui';

const LISTS: { key: 'missing' | 'changed' | 'inserted'; title: string }[] = [
  { key: 'missing', title: 'Missing from the server' },
  { key: 'changed', title: 'Changed on the server' },
  { key: 'inserted', title: 'Inserted among earlier events' },
];

function EventList({ events }: { events: AuditEventRef[] }) {
  return (
    <ul class="continuity-events">
      {events.map((e) => (
        <li key={e.id} data-event={e.id}>
          <span class="mono">{e.createdAt}</span> · {e.id}
        </li>
      ))}
    </ul>
  );
}

export function ContinuityReport({ continuity }: { continuity: AuditContinuity }) {
  return (
    <div data-testid="continuity-report">
      <ErrorBox>{continuity.message}</ErrorBox>
      {LISTS.filter((l) => continuity[l.key].length > 0).map((l) => (
        <section key={l.key} data-list={l.key}>
          <h3 class="field-label">
            {l.title} ({continuity[l.key].length})
          </h3>
          <EventList events={continuity[l.key]} />
        </section>
      ))}
    </div>
  );
}
