// Copying a value to the clipboard, and the small button that sits beside an id or an e-mail.
import { notify } from './toast';
import { errorText } from './errors';
import { IconCopy } from './icons';

/** Puts `text` on the clipboard; says `toast` when it worked and the reason when it did not. */
export async function copyText(text: string, toast = 'Copied'): Promise<boolean> {
  try {
    if (!navigator.clipboard) throw new Error('The clipboard is not available here');
    await navigator.clipboard.writeText(text);
    notify(toast);
    return true;
  } catch (e) {
    notify(errorText(e), 'error');
    return false;
  }
}

/** An icon button; a short `caption` tells it apart from another one beside it ("id"). */
export function CopyButton({ value, label, caption }: { value: string; label: string; caption?: string }) {
  return (
    <button
      type="button"
      class={caption ? 'copy-btn with-caption' : 'copy-btn'}
      aria-label={label}
      title={label}
      onClick={() => void copyText(value)}
    >
      {caption && <span aria-hidden="true">{caption}</span>}
      <IconCopy />
    </button>
  );
}
