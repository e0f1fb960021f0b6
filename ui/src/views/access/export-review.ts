// A review part way through, saved as JSON for a second reviewer to carry on from.
import { errorText } from '../../shared/errors';
import { saveTextFile } from '../../shared/save-file';
import { notify } from '../../shared/toast';
import type { Review } from './review';

export async function exportReview(r: Review): Promise<void> {
  try {
    const out = await saveTextFile(`access-review-${r.id}.json`, JSON.stringify(r, null, 2) + '\n', 'application/json');
    if (out.kind !== 'cancelled') notify(`Saved ${out.name}`);
  } catch (e) {
    notify(errorText(e), 'error');
  }
}
