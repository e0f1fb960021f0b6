// One input with the label that names it: over it in a field, or visually hidden beside it.
import type { ComponentChildren, InputHTMLAttributes } from 'preact';
import { Field } from './ui';

export interface FieldParts {
  /** Ties the label to the input; also what the e2e tests find the input by. */
  id: string;
  label: ComponentChildren;
  hint?: ComponentChildren;
  /** The label is read to screen readers only, where a placeholder or the row says it already. */
  hiddenLabel?: boolean;
  /** The typed text, as each key lands; the caller keeps the value. */
  onValue?: (value: string) => void;
}

/** The input's own attributes pass through; its class is "input" unless one is given. */
export type LabelledFieldProps = InputHTMLAttributes & FieldParts;

/** An address, URL, domain or identifier: set in the monospace face and not spell-checked. */
export const CODE_TEXT = { class: 'input mono', type: 'text', spellcheck: false } as const;

export function LabelledField({ label, hint, hiddenLabel, onValue, ...attributes }: LabelledFieldProps) {
  // An onInput of the caller's own, as the policy numbers have, takes the place of onValue.
  const input = <input class="input" onInput={onValue && ((e) => onValue(e.currentTarget.value))} {...attributes} />;
  if (!hiddenLabel) {
    return (
      <Field label={label} id={attributes.id} hint={hint}>
        {input}
      </Field>
    );
  }
  return (
    <>
      <label class="sr-only" for={attributes.id}>
        {label}
      </label>
      {input}
    </>
  );
}
