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
  const field = useRef<HTMLInputElement>(null);
  // `autofocus` is honoured once in a document's life, and not at all when the lock came from a
  // click that left focus on a button; every lock must put the caret here.
  useEffect(() => field.current?.focus(), []);

  const unlock = async () => {
    setBusy(true);
    setError('');
    try {
      const lock = await AdminApi.unlockConsole(password);
      setPassword('');
      onUnlocked(lock);
    } catch (e) {
      setPassword('');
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
