// Sharing keys this console pinned when it first saw them, and the accounts whose listed key
// differs from its pin. A changed key is not sealed to until the administrator accepts it.
import { useEffect, useState } from 'preact/hooks';
import { AdminApi } from '../api';
import type { KeyPin, KeyPins, OwnSharingKey, User } from '../types';
import { Badge } from './badge';
import { Dialog, DialogActions } from './dialog';
import { errorText } from './errors';
import { keyFingerprints } from './fingerprint';
import { notify } from './toast';
import { Notice } from './ui';

/** A listed key that is not the one pinned for this person: both fingerprints. */
export interface KeyChange {
  pinned: string;
  since: string;
  listed: string;
  /** The listed key itself and the e-mail listed with it: what accepting pins. */
  listedKey: string;
  email: string;
}

/** As the server's directory compares e-mails: trimmed, ASCII letters in lower case. */
export function personOf(email: string): string {
  return email.trim().replace(/[A-Z]/g, (c) => c.toLowerCase());
}

/**
 * The pin this listed account is held to: its own, or else one of another account under the
 * same e-mail (an account re-created under a new id is still that person). A pinned account
 * listed under another e-mail is held to its pin with the listed fingerprint never matching.
 */
function pinOf(
  user: User,
  pins: KeyPins,
  byPerson: ReadonlyMap<string, KeyPin>,
): { pin: KeyPin; moved: boolean } | null {
  const own = pins[user.id];
  if (own) return { pin: own, moved: !!own.email && personOf(own.email) !== personOf(user.email) };
  const person = byPerson.get(personOf(user.email));
  return person ? { pin: person, moved: false } : null;
}

function sameChanges(a: ReadonlyMap<string, KeyChange>, b: ReadonlyMap<string, KeyChange>): boolean {
  if (a.size !== b.size) return false;
  for (const [id, x] of a) {
    const y = b.get(id);
    if (!y || y.pinned !== x.pinned || y.since !== x.since || y.listed !== x.listed || y.listedKey !== x.listedKey)
      return false;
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
    const byPerson = new Map<string, KeyPin>();
    for (const pin of Object.values(pins)) if (pin.email) byPerson.set(personOf(pin.email), pin);
    const pinnedUsers = users.filter((u) => u.publicKey && pinOf(u, pins, byPerson));
    void keyFingerprints(pinnedUsers.map((u) => u.publicKey ?? '')).then((prints) => {
      if (!live) return;
      const next = new Map<string, KeyChange>();
      pinnedUsers.forEach((u, i) => {
        const { pin, moved } = pinOf(u, pins, byPerson)!;
        const listed = prints[i];
        if (listed && (moved || listed !== pin.fingerprint))
          next.set(u.id, {
            pinned: pin.fingerprint,
            since: pin.since,
            listed,
            listedKey: u.publicKey ?? '',
            email: u.email,
          });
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

/**
 * The accounts listed under this console's own id or e-mail with a key other than the one it
 * holds. Nothing is ever sealed to them; the administrator should know the server does this.
 */
export function ownKeyImpostors(users: readonly User[], own: OwnSharingKey | null): User[] {
  if (!own) return [];
  const person = personOf(own.email);
  return users.filter(
    (u) => (u.id === own.userId || personOf(u.email) === person) && !!u.publicKey && u.publicKey !== own.publicKey,
  );
}

export function OwnKeyNotice({ users }: { users: readonly User[] }) {
  const [own, setOwn] = useState<OwnSharingKey | null>(null);
  useEffect(() => {
    let live = true;
    AdminApi.ownSharingKey().then(
      (next) => live && setOwn(next && typeof next === 'object' ? next : null),
      () => {},
    );
    return () => {
      live = false;
    };
  }, []);
  const impostors = ownKeyImpostors(users, own);
  if (impostors.length === 0) return null;
  return (
    <div data-own-key-replaced>
      <Notice>
        The server lists your own account ({impostors.map((u) => u.email).join(', ')}) with a sharing key that is not
        yours. This console refuses to seal anything to it, but the server may be trying to read what you share: tell
        whoever runs it.
      </Notice>
    </div>
  );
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

/**
 * Old and new fingerprints side by side; accepting pins exactly the key shown. When the list
 * changes while the dialog is open, it shows the new fingerprint and says so before asking again.
 */
export function AcceptKeyDialog(props: {
  user: User;
  change: KeyChange;
  onClose: () => void;
  onAccepted: (publicKey: string) => void;
}) {
  const { user, change, onClose, onAccepted } = props;
  const [busy, setBusy] = useState(false);
  const [firstShown] = useState(change.listed);
  const accept = async () => {
    setBusy(true);
    try {
      await AdminApi.acceptSharingKey(user.id, change.listedKey, change.email);
      notify(`The new key of ${change.email} is trusted from now on`);
      onAccepted(change.listedKey);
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
      {change.listed !== firstShown && (
        <p class="view-text" data-listed-changed>
          The server listed another key while this dialog was open: the fingerprint below is the new one. Compare it
          again before you accept.
        </p>
      )}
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
