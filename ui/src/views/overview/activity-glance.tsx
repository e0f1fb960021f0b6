// Activity at a glance: a stacked bar per day, the same numbers as a table, the busiest actors.
import { useEffect, useMemo, useState } from 'preact/hooks';
import { AdminApi } from '../../api';
import { errorText } from '../../shared/errors';
import { Card } from '../../shared/ui';
import {
  ACTIVITY_DAYS,
  ACTIVITY_KINDS,
  ACTIVITY_MAX_PAGES,
  ACTIVITY_PAGE,
  readRecentEvents,
  summarise,
  type ActivitySummary,
} from './activity';

const CHART_W = 600;
const CHART_H = 140;
const BAR_GAP = 4;

function ActivityChart({ summary }: { summary: ActivitySummary }) {
  const peak = Math.max(1, ...summary.days.map((d) => d.total));
  const slot = CHART_W / summary.days.length;
  const busiest = summary.days.reduce((a, b) => (b.total > a.total ? b : a), summary.days[0]);
  const label = `${summary.events} events in the last ${ACTIVITY_DAYS} days; busiest day ${busiest.date} with ${busiest.total}.`;
  return (
    <svg class="activity-chart" viewBox={`0 0 ${CHART_W} ${CHART_H}`} role="img" aria-label={label}>
      {summary.days.map((d, i) => {
        let y = CHART_H;
        return (
          <g key={d.date}>
            <title>{`${d.date}: ${d.total}`}</title>
            {ACTIVITY_KINDS.map((k) => {
              const h = (d.counts[k.key] / peak) * (CHART_H - 4);
              y -= h;
              return h > 0 ? (
                <rect
                  key={k.key}
                  class={`bar-${k.key}`}
                  x={i * slot + BAR_GAP / 2}
                  y={y}
                  width={slot - BAR_GAP}
                  height={h}
                />
              ) : null;
            })}
          </g>
        );
      })}
    </svg>
  );
}

function ActivityTable({ summary }: { summary: ActivitySummary }) {
  return (
    <table class="table activity-table">
      <caption class="sr-only">Events per day by kind</caption>
      <thead>
        <tr>
          <th scope="col">Day</th>
          {ACTIVITY_KINDS.map((k) => (
            <th key={k.key} scope="col" class="num">
              {k.label}
            </th>
          ))}
          <th scope="col" class="num">
            All
          </th>
        </tr>
      </thead>
      <tbody>
        {summary.days.map((d) => (
          <tr key={d.date}>
            <th scope="row" class="mono">
              {d.date}
            </th>
            {ACTIVITY_KINDS.map((k) => (
              <td key={k.key} class="num">
                {d.counts[k.key]}
              </td>
            ))}
            <td class="num">{d.total}</td>
          </tr>
        ))}
      </tbody>
    </table>
  );
}

type Reading = { state: 'reading'; pages: number } | { state: 'done'; summary: ActivitySummary; capped: boolean };

export function ActivityGlance({ activeTenant }: { activeTenant: string | null }) {
  const [reading, setReading] = useState<Reading | { state: 'failed'; error: string } | null>(null);

  useEffect(() => {
    // Another organisation: its log is read at once, beside its cards' reads (reads go out
    // together, so waiting for those would only add their round trip).
    setReading(null);
    let current = true;
    const now = Date.now();
    setReading({ state: 'reading', pages: 0 });
    readRecentEvents(AdminApi.listAudit, now, (pages) => {
      if (current) setReading({ state: 'reading', pages });
    }).then(
      ({ events, capped }) => {
        if (current) setReading({ state: 'done', summary: summarise(events, now), capped });
      },
      (e: unknown) => {
        if (current) setReading({ state: 'failed', error: errorText(e) });
      },
    );
    return () => {
      current = false;
    };
  }, [activeTenant]);

  const legend = useMemo(
    () => (
      <ul class="activity-legend">
        {ACTIVITY_KINDS.map((k) => (
          <li key={k.key}>
            <span class={`swatch bar-${k.key}`} aria-hidden="true" />
            {k.label}
          </li>
        ))}
      </ul>
    ),
    [],
  );

  let body;
  if (!reading || reading.state === 'reading') {
    const pages = reading?.pages ?? 0;
    body = (
      <div class="activity-progress">
        <label for="activity-progress">Reading the activity log…</label>
        <progress id="activity-progress" max={ACTIVITY_MAX_PAGES} value={pages} />
      </div>
    );
  } else if (reading.state === 'failed') {
    body = <p class="view-text">The activity log could not be read: {reading.error}</p>;
  } else {
    const { summary, capped } = reading;
    body = (
      <div class="activity">
        {legend}
        <ActivityChart summary={summary} />
        {capped && (
          <p class="hint">
            Only the latest {ACTIVITY_PAGE * ACTIVITY_MAX_PAGES} events were read; earlier days may show fewer.
          </p>
        )}
        <details>
          <summary>The numbers as a table</summary>
          <ActivityTable summary={summary} />
        </details>
        <h3 class="activity-head">Most active</h3>
        {summary.actors.length === 0 ? (
          <p class="view-text">Nobody did anything in these {ACTIVITY_DAYS} days.</p>
        ) : (
          <ol class="activity-actors">
            {summary.actors.map((a) => (
              <li key={a.email}>
                <span class="mono">{a.email}</span> <span class="faint">{a.count}</span>
              </li>
            ))}
          </ol>
        )}
      </div>
    );
  }
  return <Card name={`Activity, last ${ACTIVITY_DAYS} days`} open body={body} />;
}
