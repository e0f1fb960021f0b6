// Sharing keys this console pinned when it first saw them, and the accounts whose listed key
// differs from its pin. A changed key is not sealed to until the administrator accepts it.
import { useEffect, useState } from 'preact/hooks';
import { AdminApi } from '../api';
import type { KeyPins, User } from '../types';
import { Badge } from './badge';
import { Dialog, DialogActions } from './dialog';
import { errorText } from './errors';
import { keyFingerprints } from './fingerprint';
import { notify } from './toast';

/** A listed key that is not the pinned one: both fingerprints. */
export interface KeyChange {
  pinned: string;
  since: string;
  listed: string;
}

function sameChanges(a: ReadonlyMap<string, KeyChange>, b: ReadonlyMap<string, KeyChange>): boolean {
  if (a.size !== b.size) return false;
  for (const [id, x] of a) {
    const y = b.get(id);
    if (!y || y.pinned !== x.pinned || y.since !== x.since || y.listed !== x.listed) return false;
  }
  return true;
}

/**
 * The accounts of `users` whose listed key differs from its pin, by user id. The pins are read
 * in one call after each load of the list (which is what pins new keys).
 */
export function useKeyChanges(users: User[]): { changes: Map<string, KeyChange>; reload: () => void } {
  const [pins, setPins] = useState<KeyPins>({});
  const [changes, setChanges] = useState<Map<string, KeyChange>>(new Map());
  const [seq, setSeq] = useState(0);
  useEffect(() => {
    let live = true;
    AdminApi.pinnedKeys().then(
      (next) => live && setPins(next && typeof next === 'object' ? next : {}),
      (e: unknown) => live && notify(errorText(e), 'error'),
    );
    return () => {
      live = false;
    };
  }, [users, seq]);
  useEffect(() => {
    let live = true;
    const pinnedUsers = users.filter((u) => u.publicKey && pins[u.id]);
    void keyFingerprints(pinnedUsers.map((u) => u.publicKey ?? '')).then((prints) => {
      if (!live) return;
      const next = new Map<string, KeyChange>();
      pinnedUsers.forEach((u, i) => {
        const pin = pins[u.id];
        const listed = prints[i];
        if (listed && listed !== pin.fingerprint) next.set(u.id, { pinned: pin.fingerprint, since: pin.since, listed });
      });
      // The same changes keep the same map, so the views' search keys made from it stay.
      setChanges((prev) => (sameChanges(prev, next) ? prev : next));
    });
    return () => {
      live = false;
    };
  }, [users, pins]);
  return { changes, reload: () => setSeq((n) => n + 1) };
}

export const KEY_CHANGED_TEXT = 'key changed';

export function KeyChangedBadge({ change }: { change: KeyChange }) {
  return (
    <span
      title={`Pinned ${change.since}: ${change.pinned}\nListed now: ${change.listed}`}
      data-key-changed={change.listed}
    >
      <Badge kind="warn">Key changed</Badge>
    </span>
  );
}

/** Old and new fingerprints side by side; accepting pins the new key for this account. */
export function AcceptKeyDialog(props: { user: User; change: KeyChange; onClose: () => void; onAccepted: () => void }) {
  const { user, change, onClose, onAccepted } = props;
  const [busy, setBusy] = useState(false);
  const accept = async () => {
    setBusy(true);
    try {
      await AdminApi.acceptSharingKey(user.id, user.publicKey ?? '', user.email);
      notify(`The new key of ${user.email} is trusted from now on`);
      onAccepted();
      onClose();
    } catch (e) {
      notify(errorText(e), 'error');
    } finally {
      setBusy(false);
    }
  };
  return (
    <Dialog title="Sharing key changed" wide onClose={onClose}>
      <p class="view-text">
        The server now lists a different sharing key for <span class="mono">{user.email}</span> than the one this
        console first saw on {change.since}. Folder keys sealed to a key that is not theirs go to whoever holds it. Ask
        the person, in person or by phone, to read out the fingerprint their device shows, and accept only when it
        matches the new one in every group.
      </p>
      <div class="key-compare">
        <div>
          <div class="faint">Pinned since {change.since}</div>
          <span class="mono fingerprint" data-pinned-fingerprint={change.pinned}>
            {change.pinned}
          </span>
        </div>
        <div>
          <div class="faint">Listed now</div>
          <span class="mono fingerprint" data-listed-fingerprint={change.listed}>
            {change.listed}
          </span>
        </div>
      </div>
      <DialogActions>
        <button class="btn" onClick={onClose}>
          Cancel
        </button>
        <button class="btn primary" disabled={busy} onClick={() => void accept()}>
          Accept the new key
        </button>
      </DialogActions>
    </Dialog>
  );
}
