// The bar of bulk actions over the Users table, with the run's progress.
import type { User } from '../../types';
import { BulkConfirm } from './bulk-confirm';
import { assignableRoles } from './roles';
import { appliesTo, progressText, type BulkAction } from './bulk';
import type { Bulk } from './use-bulk-users';
import './bulk.css';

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
