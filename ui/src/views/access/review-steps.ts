// A step of finishing a review: the command it sends and the line that names it in the run.
import { AdminApi } from '../../api';
import type { MemberGrant } from '../../types';
import type { ReviewStep } from './review';

/** The command a step sends. */
export function sendReviewStep(step: ReviewStep, tenantId: string): Promise<unknown> {
  const { item } = step;
  switch (step.action) {
    case 'remove':
      return AdminApi.removeMember(item.folderId ?? '', item.userId);
    case 'role': {
      const grant: MemberGrant = { userId: item.userId, role: item.newRole ?? item.role, existing: true };
      return AdminApi.setMember(item.folderId ?? '', grant);
    }
    case 'recovery':
      return AdminApi.setRecoveryAdmin(tenantId, null);
  }
}

export function stepLabel(s: ReviewStep): string {
  if (s.action === 'remove') return `Remove ${s.item.email} from ${s.item.folder}`;
  if (s.action === 'role') return `Make ${s.item.email} ${s.item.newRole} in ${s.item.folder}`;
  return `Stop ${s.item.email} being recovery administrator`;
}
