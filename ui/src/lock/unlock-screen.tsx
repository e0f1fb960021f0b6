// The screen over a locked console: who and where, one master-password field, or sign out.
import { useEffect, useRef, useState } from 'preact/hooks';
import { AdminApi } from '../api';
import type { AutoLock } from '../types';
import { errorText } from '../shared/errors';
import { IconShield } from '../shared/icons';
import { ErrorBox, Field } from '../shared/ui';

export interface UnlockScreenProps {
  email: string;
  serverUrl: string;
  onUnlocked: (lock: AutoLock) => void;
  onSignOut: () => void;
}

export function UnlockScreen({ email, serverUrl, onUnlocked, onSignOut }: UnlockScreenProps) {
  const [password, setPassword] = useState('');
  const [error, setError] = useState('');
  const [busy, setBusy] = useState(false);
  // Focused on every lock, not only the first (autofocus is honoured once per page). Moving the
  // caret also lets the engine drop the text of the last field it was in: the field that held
  // the password at the last unlock.
  const form = useRef<HTMLFormElement>(null);
  useEffect(() => form.current?.querySelector('input')?.focus(), []);

  // The field is emptied as the call is sent, as at sign-in: neither the field nor the state
  // holds the password while the keys are derived (a field unmounted on success kept it).
  const unlock = async () => {
    setBusy(true);
    setError('');
    const take = () => {
      const typed = password;
      setPassword('');
      return typed;
    };
    try {
      onUnlocked(await AdminApi.unlockConsole(take()));
    } catch (e) {
      setError(errorText(e));
    } finally {
      setBusy(false);
    }
  };

  return (
    <main class="signin unlock-screen">
      <div class="signin-card">
        <div class="signin-badge">
          <IconShield size={26} />
        </div>
        <form
          ref={form}
          class="signin-form"
          onSubmit={(e) => {
            e.preventDefault();
            if (!busy) void unlock();
          }}
        >
          <h1>Console locked</h1>
          <p class="signin-text">Enter your master password to open your keys again.</p>
          <dl class="unlock-who">
            <dt>Signed in as</dt>
            <dd class="mono">{email}</dd>
            <dt>Server</dt>
            <dd class="mono">{serverUrl}</dd>
          </dl>
          <Field label="Master password" id="unlock-password">
            <input
              id="unlock-password"
              class="input"
              type="password"
              autocomplete="current-password"
              required
              autofocus
              value={password}
              onInput={(e) => setPassword(e.currentTarget.value)}
            />
          </Field>
          {error && <ErrorBox>{error}</ErrorBox>}
          <button type="submit" class="btn primary signin-submit" disabled={busy}>
            {busy ? 'Deriving keys…' : 'Unlock'}
          </button>
          <button type="button" class="btn ghost" disabled={busy} onClick={onSignOut}>
            Sign out
          </button>
        </form>
      </div>
    </main>
  );
}
