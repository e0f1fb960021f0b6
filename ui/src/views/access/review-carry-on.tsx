// A second reviewer takes over a half-done review from the file the first exported: its decisions
// stay with who made them.
import { MAX_REVIEW_BYTES } from '../../generated/page-contract';
import { errorText } from '../../shared/errors';
import { notify } from '../../shared/toast';
import type { Tenant } from '../../types';
import { readReview, type Review } from './review';

export interface ReviewCarryOnProps {
  tenant: Tenant;
  keep: (r: Review) => Promise<void>;
  /** Called once the review is taken over, to move the keyboard to its first decision. */
  onTaken: () => void;
}

export function ReviewCarryOn({ tenant, keep, onTaken }: ReviewCarryOnProps) {
  const carryOn = async (input: HTMLInputElement) => {
    const file = input.files?.[0];
    input.value = '';
    if (!file) return;
    try {
      if (file.size > MAX_REVIEW_BYTES) throw new Error('the file is larger than a review can be');
      let value: unknown;
      try {
        value = JSON.parse(await file.text());
      } catch {
        throw new Error(`${file.name} is not JSON`);
      }
      const taken = readReview(value);
      if (taken.organisation !== tenant.id) {
        throw new Error(`${file.name} is a review of ${taken.organisationName}, not of ${tenant.name}`);
      }
      if (taken.applied.length > 0) throw new Error(`${file.name} is a review already being applied`);
      await keep(taken);
      onTaken();
      notify(`Continuing the review ${taken.id}`);
    } catch (e) {
      notify(errorText(e), 'error');
    }
  };
  return (
    <label class="access-import">
      Or continue one a first reviewer exported:{' '}
      <input type="file" accept=".json,application/json" onChange={(e) => void carryOn(e.currentTarget)} />
    </label>
  );
}
