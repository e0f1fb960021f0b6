// The screen over a locked console: who and where, one master-password field, or sign out.
import { useEffect, useRef, useState } from 'preact/hooks';
import { AdminApi } from '../api';
import type { AutoLock } from '../types';
import { errorText } from '../shared/errors';
import { KeySubmit, MasterPasswordField, SignInCard } from '../signin/form-parts';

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
  // Focused on every lock, not only the first (autofocus is honoured once per page, and not at
  // all when the lock came from a click that left focus on a button). Moving the caret also lets
  // the engine drop the text of the last field it was in: the field that held the password at
  // the last unlock.
  const field = useRef<HTMLInputElement>(null);
  useEffect(() => field.current?.focus(), []);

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
    <SignInCard class="signin unlock-screen">
      <form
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
        <MasterPasswordField id="unlock-password" ref={field} value={password} onValue={setPassword} />
        <KeySubmit error={error} busy={busy}>
          Unlock
        </KeySubmit>
        <button type="button" class="btn ghost" disabled={busy} onClick={onSignOut}>
          Sign out
        </button>
      </form>
    </SignInCard>
  );
}
