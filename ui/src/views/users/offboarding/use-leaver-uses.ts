// The log's reveals and copies, once per opening: what each leaver could have read.
import { useEffect, useState } from 'preact/hooks';
import { AdminApi } from '../../../api';
import { readLog, USE_ACTIONS } from '../../access/access-log';
import type { LeaverEvents } from '../../access/leaver-exposure';

export function useLeaverUses(ids: readonly string[]): LeaverEvents {
  const [uses, setUses] = useState<LeaverEvents>(null);
  useEffect(() => {
    if (ids.length === 0) return;
    let current = true;
    readLog(AdminApi.listAudit, USE_ACTIONS).then(
      (read) => current && setUses(read.events),
      () => current && setUses('unreadable'),
    );
    return () => {
      current = false;
    };
  }, [ids]);
  return uses;
}
