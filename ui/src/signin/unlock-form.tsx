// After single sign-on: the master password that unlocks the console, or a new one on first setup.
import { useEffect, useRef } from 'preact/hooks';
import type { SsoSession } from '../types';
import { ErrorBox, Field } from '../shared/ui';

export interface UnlockFormProps {
  session: SsoSession;
  password: string;
  confirm: string;
  setPassword: (v: string) => void;
  setConfirm: (v: string) => void;
  error: string;
  busy: boolean;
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
        <Field label="Master password" id="unlock-password">
          <input
            id="unlock-password"
            ref={first}
            class="input mono"
            type="password"
            autocomplete={setup ? 'new-password' : 'current-password'}
            required
            value={password}
            onInput={(e) => setPassword(e.currentTarget.value)}
          />
        </Field>
        {setup && (
          <Field label="Confirm master password" id="unlock-confirm">
            <input
              id="unlock-confirm"
              class="input mono"
              type="password"
              autocomplete="new-password"
              required
              value={confirm}
              onInput={(e) => setConfirm(e.currentTarget.value)}
            />
          </Field>
        )}
        {error && <ErrorBox>{error}</ErrorBox>}
        <button type="submit" class="btn primary signin-submit" disabled={busy}>
          {busy ? 'Deriving keys…' : setup ? 'Create vault' : 'Unlock'}
        </button>
      </form>
      <button type="button" class="link-button" disabled={busy} onClick={onStartOver}>
        Start over
      </button>
    </>
  );
}
