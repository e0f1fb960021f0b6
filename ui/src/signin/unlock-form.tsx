// After single sign-on: the master password that unlocks the console, or a new one on first setup.
import { useEffect, useRef } from 'preact/hooks';
import type { SsoSession } from '../types';
import { KeySubmit, MasterPasswordField, type SignInFormState } from './form-parts';

export interface UnlockFormProps extends SignInFormState {
  session: SsoSession;
  confirm: string;
  setConfirm: (v: string) => void;
  onSubmit: (setup: boolean) => void;
  onStartOver: () => void;
}

export function UnlockForm({
  session,
  password,
  confirm,
  setPassword,
  setConfirm,
  error,
  busy,
  onSubmit,
  onStartOver,
}: UnlockFormProps) {
  const setup = session.state === 'needs_setup';
  const first = useRef<HTMLInputElement>(null);
  useEffect(() => first.current?.focus(), []);
  return (
    <>
      <form
        class="signin-form"
        onSubmit={(e) => {
          e.preventDefault();
          if (!busy) onSubmit(setup);
        }}
      >
        <h1>{setup ? 'Create your master password' : 'Unlock the console'}</h1>
        <p class="signin-text">
          Signed in as <span class="mono">{session.email}</span>.{' '}
          {setup
            ? 'Choose a master password. It encrypts your vault and is never sent to the server — nobody, including another administrator, can recover it for you.'
            : 'Your master password unseals the shared folder keys you hold. Single sign-on proves who you are; it cannot decrypt anything.'}
        </p>
        <MasterPasswordField
          id="unlock-password"
          ref={first}
          class="input mono"
          autocomplete={setup ? 'new-password' : 'current-password'}
          value={password}
          onValue={setPassword}
        />
        {setup && (
          <MasterPasswordField
            label="Confirm master password"
            id="unlock-confirm"
            class="input mono"
            autocomplete="new-password"
            value={confirm}
            onValue={setConfirm}
          />
        )}
        <KeySubmit error={error} busy={busy}>
          {setup ? 'Create vault' : 'Unlock'}
        </KeySubmit>
      </form>
      <button type="button" class="link-button" disabled={busy} onClick={onStartOver}>
        Start over
      </button>
    </>
  );
}
