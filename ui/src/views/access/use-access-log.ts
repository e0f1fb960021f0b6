// The audit log as the Access view uses it: membership and folder events for the past, reveals and
// copies for last uses. Read again for each organisation; an overtaken read is dropped.
import { useEffect, useMemo, useState } from 'preact/hooks';
import { AdminApi } from '../../api';
import { useLatestLoad } from '../../shared/latest-load';
import type { AuditEvent } from '../../types';
import { LIFE_ACTIONS, MEMBER_ACTIONS, USE_ACTIONS, readLog, lastUses } from './access-log';
import type { MemberLog } from './use-members-as-of';

interface LogState {
  members: MemberLog;
  uses: readonly AuditEvent[];
}

/** `log` is null while it is read and after a failed read, which sets `logError`. */
export function useAccessLog(activeTenant: string | null) {
  const [log, setLog] = useState<LogState | null>(null);
  const [logError, setLogError] = useState(false);
  const load = useLatestLoad();

  useEffect(() => {
    setLog(null);
    setLogError(false);
    let applied = false;
    void load(
      async () => {
        const [members, uses] = await Promise.all([
          readLog(AdminApi.listAudit, [...MEMBER_ACTIONS, ...LIFE_ACTIONS]),
          readLog(AdminApi.listAudit, USE_ACTIONS),
        ]);
        return { members: { events: members.events, capped: members.capped || uses.capped }, uses: uses.events };
      },
      (read) => {
        applied = true;
        setLog(read);
      },
    ).then((latest) => {
      if (latest && !applied) setLogError(true);
    });
  }, [activeTenant, load]);
  const uses = useMemo(() => lastUses(log?.uses ?? []), [log]);

  return { log, logError, uses };
}
