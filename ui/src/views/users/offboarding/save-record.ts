// The record saved for the ticket, as text or JSON; the outcome is told in a toast.
import { errorText } from '../../../shared/errors';
import { saveTextFile } from '../../../shared/save-file';
import { notify } from '../../../shared/toast';
import { recordFileName, recordJson, recordText, type RecordContext } from './record';

export async function saveRecord(ctx: RecordContext, ext: 'txt' | 'json'): Promise<void> {
  const text = ext === 'json' ? recordJson(ctx) : recordText(ctx);
  try {
    const out = await saveTextFile(recordFileName(ctx, ext), text, ext === 'json' ? 'application/json' : 'text/plain');
    if (out.kind === 'saved') notify(`Saved ${out.name}`);
    else if (out.kind === 'downloaded') notify(`Downloaded ${out.name}`);
  } catch (e) {
    notify(errorText(e), 'error');
  }
}
