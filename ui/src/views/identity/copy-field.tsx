// Read-only values the administrator copies into the identity provider.
import type { TargetedFocusEvent } from 'preact';
import { copyText } from '../../shared/copy-button';
import { Field } from '../../shared/ui';

/** Focusing a read-only value selects all of it, ready to copy by hand. */
export const selectAll = (e: TargetedFocusEvent<HTMLInputElement>) => e.currentTarget.select();

export function CopyField({ id, label, value, hint }: { id: string; label: string; value: string; hint?: string }) {
  return (
    <Field label={label} id={id} hint={hint}>
      <div class="copy-row">
        <input id={id} class="input mono" type="text" readOnly value={value} onFocus={selectAll} />
        <button class="btn small" onClick={() => void copyText(value, `${label} copied`)}>
          Copy
        </button>
      </div>
    </Field>
  );
}
