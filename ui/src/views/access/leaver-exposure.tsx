// What someone who leaves could have read: the items they revealed or copied (change these
// passwords), and the folders whose key they held, which a kept copy of the key still opens.
import type { AuditEvent } from '../../types';
import { formatAuditTime } from '../../shared/time';
import { Notice } from '../../shared/ui';
import { countOf } from '../text';
import { usedItems, type UsedItem } from './access-log';
import type { ExportColumn } from './access-export';
import { ExportButtons } from './export-buttons';

export const ITEM_EXPORT: ExportColumn<UsedItem>[] = [
  { header: 'folder', value: (r) => r.folder },
  { header: 'item', value: (r) => r.item },
  { header: 'lastUse', value: (r) => r.lastAt },
  { header: 'lastAction', value: (r) => r.lastAction },
  { header: 'times', value: (r) => r.times },
  { header: 'memberToday', value: (r) => r.stillMember },
];

export const USE_LABEL: Record<string, string> = { 'secret.reveal': 'revealed', 'secret.copy': 'copied' };

/** The folders whose key someone held: re-keying them is the server's to do. */
export function HeldKeysNotice({ folders }: { folders: readonly string[] }) {
  if (folders.length === 0) return null;
  return (
    <Notice>
      They hold the key of {countOf(folders.length, 'folder')} ({folders.join(', ')}). A copy of a folder key keeps
      opening that folder’s items after they are removed; re-keying a folder is a server change this console cannot
      make.
    </Notice>
  );
}

const LISTED = 8;

/** The log's reveals and copies: null while read, or "unreadable" when the log could not be read. */
export type LeaverEvents = readonly AuditEvent[] | null | 'unreadable';

/** The offboarding plan's part: the items to rotate, exportable, and the folders whose key they held. */
export function LeaverExposure({
  email,
  folders,
  events,
}: {
  email: string;
  /** Names of the shared folders they are a member of. */
  folders: readonly string[];
  events: LeaverEvents;
}) {
  const items = events && events !== 'unreadable' ? usedItems(events, email, new Set(folders)) : [];
  return (
    <>
      <dl class="offboard-facts">
        <dt>Rotate these</dt>
        <dd>
          {events === null ? (
            <span class="faint">reading the log…</span>
          ) : events === 'unreadable' ? (
            <span class="faint">the log could not be read</span>
          ) : items.length === 0 ? (
            <span class="faint">the log shows no reveal or copy by them</span>
          ) : (
            <>
              <ul class="offboard-list" aria-label={`Items ${email} revealed or copied`}>
                {items.slice(0, LISTED).map((it) => (
                  <li key={`${it.folder}\n${it.item}`}>
                    “{it.item}” in “{it.folder}”{' '}
                    <span class="faint">
                      {USE_LABEL[it.lastAction] ?? it.lastAction} {formatAuditTime(it.lastAt)}
                    </span>
                  </li>
                ))}
                {items.length > LISTED && <li class="faint">and {countOf(items.length - LISTED, 'more item')}</li>}
              </ul>
              <ExportButtons
                subject={`rotate ${email}`}
                about={{ person: email, list: 'revealed or copied items' }}
                columns={ITEM_EXPORT}
                rows={() => items}
              />
            </>
          )}
        </dd>
      </dl>
      <HeldKeysNotice folders={folders} />
    </>
  );
}
