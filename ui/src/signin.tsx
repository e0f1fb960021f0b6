// The sign-in screen: its state and calls; the forms and the single sign-on probe live in signin/.
import { useEffect, useState } from 'preact/hooks';
import { AdminApi } from './api';
import type { SsoSession, Status } from './types';
import { errorText } from './shared/errors';
import { SignInCard, type SignInFormState } from './signin/form-parts';
import { PasswordForm } from './signin/password-form';
import { useSsoProbe } from './signin/sso-probe';
import { UnlockForm } from './signin/unlock-form';

export { providerName } from './signin/sso-probe';
export const MISMATCH_TEXT = "Master passwords don't match.";

export interface SignInScreenProps {
  /** The remembered server, offered in the Server field. */
  remembered: string | null;
  onSignedIn: (status: Status) => void;
}

export function SignInScreen({ remembered, onSignedIn }: SignInScreenProps) {
  const [server, setServer] = useState(remembered ?? '');
  const [email, setEmail] = useState('');
  const [password, setPassword] = useState('');
  const [confirm, setConfirm] = useState('');
  const [error, setError] = useState('');
  const [busy, setBusy] = useState(false);
  const [session, setSession] = useState<SsoSession | null>(null);
  const probe = useSsoProbe(server, email);

  // A remembered server that arrives late fills the field only if it is still empty.
  useEffect(() => {
    if (remembered) setServer((current) => (current === '' ? remembered : current));
  }, [remembered]);

  // The password leaves the form with the call: the field is emptied as the command is
  // sent, so neither the state nor this closure holds it while the keys are derived.
  const takePassword = () => {
    const typed = password;
    setPassword('');
    setConfirm('');
    return typed;
  };

  const passwordSignIn = async () => {
    setError('');
    setBusy(true);
    try {
      onSignedIn(await AdminApi.adminLogin(server.trim(), email.trim(), takePassword()));
    } catch (e) {
      setError(errorText(e));
    } finally {
      setBusy(false);
    }
  };

  const ssoSignIn = async () => {
    setError('');
    setBusy(true);
    try {
      const answer = await AdminApi.adminSsoLogin(server.trim(), email.trim());
      setPassword('');
      setConfirm('');
      setSession(answer);
    } catch (e) {
      setError(errorText(e));
    } finally {
      setBusy(false);
    }
  };

  const complete = async (setup: boolean) => {
    setError('');
    if (setup && password !== confirm) {
      setError(MISMATCH_TEXT);
      return;
    }
    setBusy(true);
    try {
      onSignedIn(await AdminApi.adminSsoComplete(takePassword()));
    } catch (e) {
      setError(errorText(e));
      setSession(null);
    } finally {
      setBusy(false);
    }
  };

  const startOver = () => {
    setSession(null);
    setPassword('');
    setConfirm('');
    setError('');
  };

  const state: SignInFormState = { password, setPassword, error, busy };
  // After single sign-on a first setup asks for the new master password twice.
  const unlock = { ...state, confirm, setConfirm };
  return (
    <SignInCard>
      {session ? (
        <UnlockForm {...unlock} session={session} onSubmit={complete} onStartOver={startOver} />
      ) : (
        <PasswordForm
          {...state}
          server={server}
          email={email}
          setServer={setServer}
          setEmail={setEmail}
          probe={probe}
          onPasswordSignIn={() => void passwordSignIn()}
          onSsoSignIn={() => void ssoSignIn()}
        />
      )}
    </SignInCard>
  );
}
