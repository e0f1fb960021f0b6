// The first sign-in form: server and address, then the master password or, where the server
// offers it, single sign-on.
import type { SsoAvailability } from '../types';
import { IconShield } from '../shared/icons';
import { CODE_TEXT, LabelledField } from '../shared/labelled-field';
import { ErrorBox } from '../shared/ui';
import { KeySubmit, MasterPasswordField, type SignInFormState } from './form-parts';
import { providerName } from './sso-probe';

export interface PasswordFormProps extends SignInFormState {
  server: string;
  email: string;
  setServer: (v: string) => void;
  setEmail: (v: string) => void;
  /** What the server said about single sign-on for the typed address, if anything. */
  probe: SsoAvailability | null;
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
      <LabelledField
        label="Server"
        id="signin-server"
        {...CODE_TEXT}
        placeholder="vault.acme.example"
        autocapitalize="off"
        autocomplete="url"
        required
        value={server}
        onValue={setServer}
      />
      <LabelledField
        label="Admin email"
        id="signin-email"
        type="email"
        autocomplete="username"
        required
        value={email}
        onValue={setEmail}
      />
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
          <MasterPasswordField id="signin-password" value={password} onValue={setPassword} />
          <KeySubmit error={error} busy={busy}>
            Sign in
          </KeySubmit>
        </>
      )}
    </form>
  );
}
