// The end of a review: its evidence chained by the server, saved where the reviewer chooses, and
// the saved review put away.
import { AdminApi } from '../../api';
import { saveTextFile } from '../../shared/save-file';
import type { AuditEvent } from '../../types';
import { sealInBatches } from '../audit/audit-export';
import { evidenceEvents, type Review } from './review';

export interface SealedReview {
  name: string;
  head: string;
  count: number;
}

/** Null when the reviewer cancels the save: the review stays as it was. */
export async function sealReview(r: Review): Promise<SealedReview | null> {
  const events = evidenceEvents(r, new Date().toISOString()) as unknown as AuditEvent[];
  const { text, sealed } = await sealInBatches(
    AdminApi.sealAuditExport,
    events,
    `access review ${r.id}`,
    new AbortController().signal,
  );
  const out = await saveTextFile(`access-review-${r.id}.chained.jsonl`, text, 'application/x-ndjson');
  if (out.kind === 'cancelled') return null;
  await AdminApi.discardAccessReview();
  return { name: out.name, head: sealed.head, count: sealed.count };
}
