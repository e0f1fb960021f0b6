// The sign-in screens: master password or single sign-on, then the unlock/setup form.
import { useEffect, useRef, useState } from 'preact/hooks';
import { AdminApi } from './api';
import type { SsoAvailability, SsoSession, Status } from './types';
import { errorText } from './shared/errors';
import { IconShield } from './shared/icons';
import { ErrorBox, Field } from './shared/ui';

export const PROBE_DELAY_MS = 400;
export const MISMATCH_TEXT = "Master passwords don't match.";

export function providerName(provider: string): string {
  if (provider === 'entra') return 'Microsoft';
  if (provider === 'okta') return 'Okta';
  return 'your provider';
}

/** Whether the typed texts are worth asking the server about single sign-on. */
export function probeWorthy(server: string, email: string): boolean {
  return server.trim().length >= 4 && email.trim().includes('@');
}

/**
 * Asks about single sign-on 400 ms after the last change of either text; an answer for
 * texts that have changed since is dropped. Failures stay silent.
 */
function useSsoProbe(server: string, email: string): SsoAvailability | null {
  const [probe, setProbe] = useState<SsoAvailability | null>(null);
  const asked = useRef(0);
  useEffect(() => {
    const ticket = ++asked.current;
    if (!probeWorthy(server, email)) {
      setProbe(null);
      return;
    }
    const timer = setTimeout(() => {
      AdminApi.adminSsoAvailability(server.trim(), email.trim()).then(
        (answer) => {
          if (ticket !== asked.current) return;
          setProbe(
            answer && answer.enabled === true
              ? { enabled: true, required: answer.required === true, provider: String(answer.provider ?? '') }
              : null,
          );
        },
        () => {
          if (ticket === asked.current) setProbe(null);
        },
      );
    }, PROBE_DELAY_MS);
    return () => clearTimeout(timer);
  }, [server, email]);
  return probe;
}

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

  return (
    <main class="signin">
      <div class="signin-card">
        <div class="signin-badge">
          <IconShield size={26} />
        </div>
        {session ? (
          <UnlockForm
            session={session}
            password={password}
            confirm={confirm}
            setPassword={setPassword}
            setConfirm={setConfirm}
            error={error}
            busy={busy}
            onSubmit={complete}
            onStartOver={startOver}
          />
        ) : (
          <form
            class="signin-form"
            onSubmit={(e) => {
              e.preventDefault();
              if (busy) return;
              // With single sign-on required there is no password path to submit.
              if (probe?.required) void ssoSignIn();
              else void passwordSignIn();
            }}
          >
            <h1>Quillet Admin</h1>
            <p class="signin-text">
              Sign in with an administrator account. Your master password is needed locally to unseal shared folder keys
              — it is never sent to the server.
            </p>
            <Field label="Server" id="signin-server">
              <input
                id="signin-server"
                class="input mono"
                type="text"
                placeholder="vault.acme.example"
                spellcheck={false}
                autocapitalize="off"
                autocomplete="url"
                required
                value={server}
                onInput={(e) => setServer(e.currentTarget.value)}
              />
            </Field>
            <Field label="Admin email" id="signin-email">
              <input
                id="signin-email"
                class="input"
                type="email"
                autocomplete="username"
                required
                value={email}
                onInput={(e) => setEmail(e.currentTarget.value)}
              />
            </Field>
            {probe && (
              <button type="button" class="btn sso-button" disabled={busy} onClick={() => void ssoSignIn()}>
                <IconShield size={16} />{' '}
                {busy ? 'Waiting for your browser…' : `Continue with ${providerName(probe.provider)}`}
              </button>
            )}
            {probe?.required ? (
              <>
                <p class="signin-note">
                  Your organisation requires single sign-on for this address. You will still enter your master password
                  afterwards to unseal your keys.
                </p>
                {error && <ErrorBox>{error}</ErrorBox>}
              </>
            ) : (
              <>
                {probe && (
                  <div class="divider">
                    <span>or use your master password</span>
                  </div>
                )}
                <Field label="Master password" id="signin-password">
                  <input
                    id="signin-password"
                    class="input"
                    type="password"
                    autocomplete="current-password"
                    required
                    value={password}
                    onInput={(e) => setPassword(e.currentTarget.value)}
                  />
                </Field>
                {error && <ErrorBox>{error}</ErrorBox>}
                <button type="submit" class="btn primary signin-submit" disabled={busy}>
                  {busy ? 'Deriving keys…' : 'Sign in'}
                </button>
              </>
            )}
          </form>
        )}
      </div>
    </main>
  );
}

interface UnlockFormProps {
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

function UnlockForm({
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
