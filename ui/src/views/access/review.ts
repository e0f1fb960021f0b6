// An access review: every access in its scope (a person in a folder, and the recovery
// administrator's reach over the escrowed vaults) gets a decision; finishing applies the
// removals and role changes one step at a time and leaves a chained record of it all.
import type { Folder, Tenant, User } from '../../types';

export const REVIEW_FORMAT = 'quillet-access-review/1';
/** More than this many accesses are reviewed a few folders at a time. */
export const MAX_REVIEW_ITEMS = 20_000;

export type Decision = 'keep' | 'change' | 'remove';

export interface ReviewItem {
  key: string;
  kind: 'member' | 'recovery';
  folderId: string | null;
  folder: string | null;
  userId: string;
  email: string;
  /** The folder role (a member) or "recovery administrator" with its reach. */
  role: string;
  decision: Decision | null;
  newRole: string | null;
  reason: string;
  decidedBy: string | null;
  decidedAt: string | null;
}

export interface AppliedStep {
  key: string;
  action: 'remove' | 'role' | 'recovery';
  at: string;
  outcome: 'done' | 'refused';
  error: string | null;
}

export interface Review {
  format: typeof REVIEW_FORMAT;
  id: string;
  organisation: string;
  organisationName: string;
  scope: { kind: 'organisation' | 'folders'; folderIds: string[] };
  startedAt: string;
  startedBy: string;
  items: ReviewItem[];
  applied: AppliedStep[];
  finishedAt: string | null;
}

export interface ReviewScope {
  kind: 'organisation' | 'folders';
  folderIds: readonly string[];
}

/** A review of the folders in scope, each member one access, and the recovery reach. */
export function startReview(
  tenant: Tenant,
  folders: readonly Folder[],
  users: readonly User[],
  scope: ReviewScope,
  startedBy: string,
  now: Date,
  id: string,
): Review {
  const chosen = new Set(scope.folderIds);
  const inScope = folders
    .filter((f) => scope.kind === 'organisation' || chosen.has(f.id))
    .sort((a, b) => a.name.localeCompare(b.name) || a.id.localeCompare(b.id));
  const items: ReviewItem[] = [];
  const blank = { decision: null, newRole: null, reason: '', decidedBy: null, decidedAt: null };
  for (const f of inScope) {
    const members = [...f.members].sort((a, b) => a.email.localeCompare(b.email));
    for (const m of members) {
      items.push({
        key: `${f.id}/${m.userId}`,
        kind: 'member',
        folderId: f.id,
        folder: f.name,
        userId: m.userId,
        email: m.email,
        role: m.role,
        ...blank,
      });
    }
  }
  const recovery = tenant.recoveryAdminId ? users.find((u) => u.id === tenant.recoveryAdminId) : undefined;
  if (tenant.recoveryAdminId) {
    const escrowed = users.filter((u) => u.escrowedTo === tenant.recoveryAdminId).length;
    const listed = users.some((u) => u.escrowedTo !== undefined);
    items.push({
      key: `recovery/${tenant.recoveryAdminId}`,
      kind: 'recovery',
      folderId: null,
      folder: null,
      userId: tenant.recoveryAdminId,
      email: recovery?.email ?? tenant.recoveryAdminId,
      role: listed
        ? `recovery administrator (${escrowed} escrowed ${escrowed === 1 ? 'vault' : 'vaults'})`
        : 'recovery administrator',
      ...blank,
    });
  }
  if (items.length > MAX_REVIEW_ITEMS) {
    throw new Error(`a review holds at most ${MAX_REVIEW_ITEMS} accesses; choose fewer folders`);
  }
  return {
    format: REVIEW_FORMAT,
    id,
    organisation: tenant.id,
    organisationName: tenant.name,
    scope: { kind: scope.kind, folderIds: inScope.map((f) => f.id) },
    startedAt: now.toISOString(),
    startedBy,
    items,
    applied: [],
    finishedAt: null,
  };
}

/** The review with one decision made (or changed); a review being applied takes none. */
export function decide(
  review: Review,
  key: string,
  decision: Decision | null,
  newRole: string | null,
  reason: string,
  who: string,
  now: Date,
): Review {
  if (review.applied.length > 0) throw new Error('the review is being applied; its decisions are fixed');
  return {
    ...review,
    items: review.items.map((it) => {
      if (it.key !== key) return it;
      const role = decision === 'change' ? newRole : null;
      if (decision === 'change' && (!role || role === it.role)) {
        return { ...it, decision: null, newRole: role, reason, decidedBy: null, decidedAt: null };
      }
      if (decision === 'change' && it.kind === 'recovery') throw new Error('a recovery reach is kept or removed');
      return {
        ...it,
        decision,
        newRole: role,
        reason,
        decidedBy: decision ? who : null,
        decidedAt: decision ? now.toISOString() : null,
      };
    }),
  };
}

export function progress(review: Review): { decided: number; total: number } {
  return { decided: review.items.filter((i) => i.decision !== null).length, total: review.items.length };
}

export interface ReviewStep {
  item: ReviewItem;
  action: AppliedStep['action'];
}

/**
 * What finishing sends, in the safe order: removals first (they only take access away), then
 * role changes, and the recovery reach last. Steps already done are left out, so a stopped run
 * resumes where it stopped.
 */
export function pendingSteps(review: Review): ReviewStep[] {
  const done = new Set(review.applied.filter((a) => a.outcome === 'done').map((a) => a.key));
  const steps: ReviewStep[] = [];
  const open = review.items.filter((i) => !done.has(i.key));
  for (const item of open)
    if (item.kind === 'member' && item.decision === 'remove') steps.push({ item, action: 'remove' });
  for (const item of open)
    if (item.kind === 'member' && item.decision === 'change') steps.push({ item, action: 'role' });
  for (const item of open)
    if (item.kind === 'recovery' && item.decision === 'remove') steps.push({ item, action: 'recovery' });
  return steps;
}

export function recordStep(review: Review, step: ReviewStep, now: Date, error: string | null): Review {
  const entry: AppliedStep = {
    key: step.item.key,
    action: step.action,
    at: now.toISOString(),
    outcome: error === null ? 'done' : 'refused',
    error,
  };
  return { ...review, applied: [...review.applied, entry] };
}

/** Every access decided and every step done. */
export function readyToSeal(review: Review): boolean {
  const p = progress(review);
  return p.decided === p.total && pendingSteps(review).length === 0;
}

/**
 * The evidence as events for the audit chain, newest first as the sealer takes them: the
 * review's start, every decision, every step sent with what came of it, and its end.
 */
export function evidenceEvents(review: Review, finishedAt: string): Record<string, unknown>[] {
  const out: Record<string, unknown>[] = [];
  out.push({
    id: `${review.id}-start`,
    createdAt: review.startedAt,
    kind: 'review.start',
    review: review.id,
    organisation: review.organisation,
    organisationName: review.organisationName,
    scope: review.scope.kind,
    folders: review.scope.folderIds,
    by: review.startedBy,
    accesses: review.items.length,
  });
  review.items.forEach((it, i) => {
    out.push({
      id: `${review.id}-d${i + 1}`,
      createdAt: it.decidedAt,
      kind: 'review.decision',
      review: review.id,
      access: it.kind,
      folder: it.folder,
      folderId: it.folderId,
      member: it.email,
      userId: it.userId,
      role: it.role,
      decision: it.decision,
      newRole: it.newRole,
      reason: it.reason,
      by: it.decidedBy,
    });
  });
  review.applied.forEach((a, i) => {
    const it = review.items.find((x) => x.key === a.key);
    out.push({
      id: `${review.id}-a${i + 1}`,
      createdAt: a.at,
      kind: 'review.applied',
      review: review.id,
      action: a.action,
      folder: it?.folder ?? null,
      member: it?.email ?? null,
      newRole: it?.newRole ?? null,
      outcome: a.outcome,
      error: a.error,
    });
  });
  const p = progress(review);
  out.push({
    id: `${review.id}-end`,
    createdAt: finishedAt,
    kind: 'review.finish',
    review: review.id,
    decided: p.decided,
    kept: review.items.filter((i) => i.decision === 'keep').length,
    changed: review.items.filter((i) => i.decision === 'change').length,
    removed: review.items.filter((i) => i.decision === 'remove').length,
    stepsDone: review.applied.filter((a) => a.outcome === 'done').length,
  });
  return out.reverse();
}

function isText(v: unknown): v is string {
  return typeof v === 'string';
}

/** A saved review as the back end gave it back, checked before the page relies on it. */
export function readReview(value: unknown): Review {
  const r = value as Partial<Review> | null;
  if (!r || typeof r !== 'object' || r.format !== REVIEW_FORMAT || !isText(r.id) || !Array.isArray(r.items)) {
    throw new Error('the saved review is not one this console wrote');
  }
  if (!Array.isArray(r.applied) || !isText(r.organisation) || !isText(r.startedAt) || !r.scope) {
    throw new Error('the saved review is incomplete');
  }
  for (const it of r.items) {
    if (!it || !isText(it.key) || !isText(it.userId) || !isText(it.email) || !isText(it.role)) {
      throw new Error('the saved review holds an access it cannot read');
    }
    if (it.decision !== null && it.decision !== 'keep' && it.decision !== 'change' && it.decision !== 'remove') {
      throw new Error('the saved review holds a decision it cannot read');
    }
  }
  return r as Review;
}

/** A new review's id: the day and random hex, safe for a file name. */
export function newReviewId(now: Date): string {
  const bytes = new Uint8Array(4);
  crypto.getRandomValues(bytes);
  const hex = [...bytes].map((b) => b.toString(16).padStart(2, '0')).join('');
  return `r-${now.toISOString().slice(0, 10)}-${hex}`;
}
