// The review's list: every access with its decision, the new role for a change, and a reason.
// Locked once the decisions are being applied.
import type { Review, ReviewItem, Decision } from './review';
import { FOLDER_ROLES } from '../folders/folder-roles';

export type DecideAccess = (it: ReviewItem, decision: Decision | null, newRole: string | null, reason: string) => void;

export interface ReviewDecisionsProps {
  review: Review;
  applying: boolean;
  decide: DecideAccess;
}

function accessName(it: ReviewItem): string {
  return it.kind === 'recovery' ? `${it.email}, recovery` : `${it.email} in ${it.folder}`;
}

export function ReviewDecisions({ review, applying, decide }: ReviewDecisionsProps) {
  return (
    <table class="table access-review-table">
      <thead>
        <tr>
          <th>Access</th>
          <th class="col-140">Role</th>
          <th class="col-140">Decision</th>
          <th class="col-140">New role</th>
          <th>Reason</th>
        </tr>
      </thead>
      <tbody>
        {review.items.map((it) => {
          const name = accessName(it);
          return (
            <tr key={it.key} data-access={it.key} data-decision={it.decision ?? ''}>
              <td class="wrap">
                {it.kind === 'recovery' ? `${it.email} — every escrowed vault` : `${it.folder}: ${it.email}`}
              </td>
              <td>{it.role}</td>
              <td>
                <select
                  class="input"
                  aria-label={`Decision for ${name}`}
                  value={it.decision ?? ''}
                  disabled={applying}
                  onChange={(e) => {
                    const d = (e.currentTarget.value || null) as Decision | null;
                    const role = d === 'change' ? (FOLDER_ROLES.find((r) => r.role !== it.role)?.role ?? null) : null;
                    decide(it, d, role, it.reason);
                  }}
                >
                  <option value="">Undecided</option>
                  <option value="keep">Keep</option>
                  {it.kind === 'member' && <option value="change">Change role</option>}
                  <option value="remove">Remove</option>
                </select>
              </td>
              <td>
                {it.decision === 'change' && (
                  <select
                    class="input"
                    aria-label={`New role for ${name}`}
                    value={it.newRole ?? ''}
                    disabled={applying}
                    onChange={(e) => decide(it, 'change', e.currentTarget.value, it.reason)}
                  >
                    {FOLDER_ROLES.filter((r) => r.role !== it.role).map((r) => (
                      <option key={r.role} value={r.role}>
                        {r.role}
                      </option>
                    ))}
                  </select>
                )}
              </td>
              <td>
                <input
                  class="input"
                  aria-label={`Reason for ${name}`}
                  value={it.reason}
                  disabled={applying || it.decision === null}
                  placeholder={it.decision === null ? '' : 'optional'}
                  onChange={(e) => decide(it, it.decision, it.newRole, e.currentTarget.value)}
                />
              </td>
            </tr>
          );
        })}
      </tbody>
    </table>
  );
}
