// How a user's role, status and sharing key show in the table and at the top of its dialogs.
import type { User } from '../../types';
import { Badge } from '../../shared/badge';
import type { Fact } from '../../shared/factlist';
import { Fingerprint, useFingerprint } from '../../shared/fingerprint';
import { roleInfo } from './roles';

export function RoleBadge({ role }: { role: string }) {
  const info = roleInfo(role);
  return (
    <span title={info.tip}>
      <Badge kind={info.badge}>{info.label}</Badge>
    </span>
  );
}

export function StatusBadge({ active }: { active: boolean }) {
  return active ? <Badge kind="ok">active</Badge> : <Badge kind="warn">suspended</Badge>;
}

export function KeyBadge({ hasKeys, publicKey }: { hasKeys: boolean; publicKey?: string | null }) {
  const fingerprint = useFingerprint(publicKey);
  if (!hasKeys) return <Badge kind="warn">never signed in</Badge>;
  return (
    <span
      title={fingerprint ? `Key fingerprint ${fingerprint}` : undefined}
      data-fingerprint={fingerprint ?? undefined}
    >
      <Badge kind="ok">ready</Badge>
    </span>
  );
}

/** The account a dialog is about, as its heading facts. */
export function userFacts(u: User): Fact[] {
  return [
    ['Account', <span class="mono">{u.email}</span>],
    ['Role', <RoleBadge role={u.role} />],
    ['Status', <StatusBadge active={u.active} />],
    [
      'Sharing key',
      u.hasKeys ? (
        <span class="key-detail">
          <KeyBadge hasKeys publicKey={u.publicKey} /> <Fingerprint publicKey={u.publicKey} />
        </span>
      ) : (
        <KeyBadge hasKeys={false} />
      ),
    ],
  ];
}
