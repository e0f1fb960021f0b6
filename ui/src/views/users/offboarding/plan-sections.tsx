// The plan as the dialog shows it: each person's part, and the choice of successor per folder.
import { Badge } from '../../../shared/badge';
import { Fingerprint } from '../../../shared/fingerprint';
import { Notice } from '../../../shared/ui';
import { RoleBadge } from '../user-badges';
import type { Choice, Handover, PersonPlan } from './plan';
import { LeaverExposure, type LeaverEvents } from '../../access/leaver-exposure';

const MARKS = {
  'only-member': { text: 'only member', warn: true },
  'only-manager': { text: 'only manager', warn: true },
  'co-manager': { text: 'another manager stays', warn: false },
  member: { text: '', warn: false },
} as const;

export function PersonSection({ p, uses = null }: { p: PersonPlan; uses?: LeaverEvents }) {
  return (
    <section class="offboard-person" aria-label={`Plan for ${p.user.email}`}>
      <h3>
        <span class="mono">{p.user.email}</span> <RoleBadge role={p.user.role} />{' '}
        {!p.user.active && <Badge kind="warn">suspended</Badge>}
      </h3>
      <dl class="offboard-facts">
        <dt>Shared folders</dt>
        <dd>
          {p.folders.length === 0 ? (
            <span class="faint">none</span>
          ) : (
            <ul class="offboard-list" aria-label={`Folders of ${p.user.email}`}>
              {p.folders.map((f) => (
                <li key={f.folder.id}>
                  “{f.folder.name}” <span class="faint">as {f.role}</span>{' '}
                  {MARKS[f.mark].text && (
                    <Badge kind={MARKS[f.mark].warn ? 'warn' : undefined}>{MARKS[f.mark].text}</Badge>
                  )}
                </li>
              ))}
            </ul>
          )}
        </dd>
        <dt>Groups</dt>
        <dd>
          {p.groups.length === 0 ? <span class="faint">none</span> : p.groups.map((g) => `“${g.name}”`).join(', ')}
        </dd>
        <dt>Waiting devices</dt>
        <dd>
          {p.waitingDevices.length === 0 ? (
            <span class="faint">none</span>
          ) : (
            <>
              {p.waitingDevices.map((d) => d.name).join(', ')}
              <span class="faint"> — left unapproved; a suspended account cannot use them</span>
            </>
          )}
        </dd>
        <dt>Administrator role</dt>
        <dd>{p.role ? p.role.note : <span class="faint">none</span>}</dd>
        <dt>Account</dt>
        <dd>{p.suspend ? 'suspended at the end' : 'already suspended'}</dd>
      </dl>
      <LeaverExposure email={p.user.email} folders={p.folders.map((f) => f.folder.name)} events={uses} />
      {p.recoveryAdmin && (
        <Notice>
          {p.user.email} is this organisation's recovery administrator. Taking away their role leaves it without one:
          appoint another in the Tenants view.
        </Notice>
      )}
    </section>
  );
}

export function HandoverRow({
  h,
  choice,
  onChoose,
}: {
  h: Handover;
  choice: Choice | undefined;
  onChoose: (c: Choice) => void;
}) {
  const chosenId = choice && 'successorId' in choice ? choice.successorId : '';
  const chosen = h.candidates.find((c) => c.user.id === chosenId);
  const leaving = !chosen;
  const holders = h.keyHolders.map((m) => m.email).join(', ');
  return (
    <li class="offboard-handover" data-folder={h.folder.name}>
      <strong>“{h.folder.name}”</strong>
      {!h.keyHeld && (
        <Notice>
          This console does not hold the key of “{h.folder.name}”, so it cannot add a new manager.{' '}
          {holders
            ? `Members who hold it and could add one: ${holders}.`
            : 'Nobody else holds its key: once the people leaving are out, its items cannot be opened again.'}
        </Notice>
      )}
      {h.keyHeld && h.onlyMembers && <Notice>Nobody else is a member of this folder.</Notice>}
      <div class="offboard-choice">
        <label>
          <span class="offboard-choice-label">Successor</span>
          <select
            class="input"
            aria-label={`Successor for ${h.folder.name}`}
            value={chosenId}
            onChange={(e) => {
              const id = e.currentTarget.value;
              onChoose(id ? { successorId: id } : { leave: true, confirmed: false });
            }}
          >
            {h.candidates.map((c) => (
              <option key={c.user.id} value={c.user.id}>
                {c.user.email}
                {c.existing ? ' (member: promote to manager)' : ' (add as manager)'}
              </option>
            ))}
            <option value="">— nobody: leave without a manager —</option>
          </select>
        </label>
        {chosen?.user.publicKey && (
          <span class="offboard-fingerprint">
            Key fingerprint <Fingerprint publicKey={chosen.user.publicKey} />
            {!chosen.existing && <span class="faint"> — the folder key is sealed to this key</span>}
          </span>
        )}
      </div>
      {h.candidates.length === 0 && (
        <p class="faint small-text">
          {h.keyHeld
            ? 'No active account with a sharing key can take it over.'
            : 'No member who stays can be promoted.'}
        </p>
      )}
      {leaving && (
        <label class="check offboard-confirm">
          <input
            type="checkbox"
            class="accent-check"
            checked={!!choice && 'leave' in choice && choice.confirmed}
            onChange={(e) => onChoose({ leave: true, confirmed: e.currentTarget.checked })}
          />
          Leave “{h.folder.name}” without a manager
        </label>
      )}
    </li>
  );
}
