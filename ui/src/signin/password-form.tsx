// The first sign-in form: server and address, then the master password or, where the server
// offers it, single sign-on.
import type { SsoAvailability } from '../types';
import { IconShield } from '../shared/icons';
import { ErrorBox, Field } from '../shared/ui';
import { providerName } from './sso-probe';

export interface PasswordFormProps {
  server: string;
  email: string;
  password: string;
  setServer: (v: string) => void;
  setEmail: (v: string) => void;
  setPassword: (v: string) => void;
  /** What the server said about single sign-on for the typed address, if anything. */
  probe: SsoAvailability | null;
  error: string;
  busy: boolean;
  onPasswordSignIn: () => void;
  onSsoSignIn: () => void;
}

export function PasswordForm(props: PasswordFormProps) {
  const { server, email, password, setServer, setEmail, setPassword, probe, error, busy } = props;
  const { onPasswordSignIn, onSsoSignIn } = props;
  return (
    <form
      class="signin-form"
      onSubmit={(e) => {
        e.preventDefault();
        if (busy) return;
        // With single sign-on required there is no password path to submit.
        if (probe?.required) onSsoSignIn();
        else onPasswordSignIn();
      }}
    >
      <h1>Quillet Admin</h1>
      <p class="signin-text">
        Sign in with an administrator account. Your master password is needed locally to unseal shared folder keys — it
        is never sent to the server.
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
        <button type="button" class="btn sso-button" disabled={busy} onClick={onSsoSignIn}>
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
  );
}
