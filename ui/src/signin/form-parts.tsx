// What the sign-in forms and the lock screen share: the card they sit on, the state the
// screen hands each form, the master-password input, and the error and submit button that
// end each form.
import type { ComponentChildren, PartialInputHTMLAttributes } from 'preact';
import { IconShield } from '../shared/icons';
import { LabelledField, type FieldParts } from '../shared/labelled-field';
import { ErrorBox } from '../shared/ui';
import { editByHand } from './edit-by-hand';

/** The master password and the call's progress, kept by the screen that sends the call. */
export interface SignInFormState {
  password: string;
  setPassword: (v: string) => void;
  error: string;
  busy: boolean;
}

/** The card on the backdrop, under its shield; `class` names the page around it. */
export function SignInCard({ class: page = 'signin', children }: { class?: string; children?: ComponentChildren }) {
  return (
    <main class={page}>
      <div class="signin-card">
        <div class="signin-badge">
          <IconShield size={26} />
        </div>
        {children}
      </div>
    </main>
  );
}

/** The form's error, then its submit button, which says so while the keys are derived. */
export function KeySubmit({ error, busy, children }: { error: string; busy: boolean; children: ComponentChildren }) {
  return (
    <>
      {error && <ErrorBox>{error}</ErrorBox>}
      <button type="submit" class="btn primary signin-submit" disabled={busy}>
        {busy ? 'Deriving keys…' : children}
      </button>
    </>
  );
}

export type MasterPasswordProps = Omit<PartialInputHTMLAttributes<HTMLInputElement>, 'type' | 'role'> &
  Omit<FieldParts, 'label'> & { label?: string };

/**
 * Every master-password input: required, controlled by the caller, which empties it as soon as
 * its call is sent, and edited by hand so that the engine keeps no record of the typing.
 */
export function MasterPasswordField({ onValue, ...props }: MasterPasswordProps) {
  return (
    <LabelledField
      label="Master password"
      type="password"
      autocomplete="current-password"
      required
      onBeforeInput={onValue && ((e) => editByHand(e, onValue))}
      onValue={onValue}
      {...props}
    />
  );
}
