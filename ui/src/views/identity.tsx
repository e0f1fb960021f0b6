import { useEffect, useRef, useState } from 'preact/hooks';
import { AdminApi } from '../api';
import { notify } from '../shared/toast';
import { errorText } from '../shared/errors';
import { Badge } from '../shared/badge';
import { Card, ErrorBox, Field, Hint, Notice, Pane } from '../shared/ui';
import { IconPlus, IconShield, IconTrash, IconWarning } from '../shared/icons';
import { formatTime } from '../shared/time';
import { countOf } from './text';
import './views.css';

export interface SsoSettings {
  enabled: boolean;
  provider: string;
  issuer: string;
  clientId: string;
  clientSecretSet: boolean;
  enforce: boolean;
  domains: string[];
  redirectUri: string;
  scimBaseUrl: string;
}

export interface SsoConfigSent {
  enabled: boolean;
  provider: string;
  issuer: string;
  clientId: string;
  clientSecret?: string;
  enforce: boolean;
}

export interface ScimToken {
  id: string;
  name: string;
  createdAt: string;
  lastUsedAt: string;
}

interface TestResult {
  ok: boolean;
  authorizationEndpoint?: string;
  detail?: string;
}

/** The settings sent on save; the secret goes only when one was typed. */
export function ssoConfigToSend(s: SsoSettings, secret: string): SsoConfigSent {
  const config: SsoConfigSent = {
    enabled: s.enabled,
    provider: s.provider,
    issuer: s.issuer.trim(),
    clientId: s.clientId.trim(),
  } as SsoConfigSent;
  if (secret !== '') config.clientSecret = secret;
  config.enforce = s.enforce;
  return config;
}

const ISSUER_PLACEHOLDER: Record<string, string> = {
  entra: 'https://login.microsoftonline.com/{tenant-id}/v2.0',
  okta: 'https://{your-org}.okta.com',
};

const GUIDES: Record<string, { title: string; steps: string[] }> = {
  entra: {
    title: 'Microsoft Entra ID setup',
    steps: [
      'Entra admin centre → App registrations → New registration.',
      'Add a Web redirect URI using the value shown below.',
      'Copy the Application (client) ID into the Client ID field here.',
      'Certificates & secrets → New client secret → copy the value into this form.',
      'Overview → Endpoints → copy the OpenID Connect metadata document URL, and paste it here without the trailing /.well-known/openid-configuration.',
      'For provisioning: Enterprise applications → your app → Provisioning → set the Tenant URL and Secret Token to the SCIM values below.',
    ],
  },
  okta: {
    title: 'Okta setup',
    steps: [
      'Okta admin → Applications → Create App Integration → OIDC → Web Application.',
      'Add the Sign-in redirect URI shown below.',
      'Copy the Client ID and Client secret into this form.',
      "Use your Okta org URL as the issuer (or the custom authorization server's issuer URL).",
      "For provisioning: the app's Provisioning tab → Configure API Integration → paste the SCIM base URL and token below.",
    ],
  },
};

async function copyText(text: string, toast: string) {
  try {
    await navigator.clipboard.writeText(text);
    notify(toast);
  } catch (e) {
    notify(errorText(e), 'error');
  }
}

const selectAll = (e: FocusEvent) => (e.currentTarget as HTMLInputElement).select();

export function CopyField({ id, label, value, hint }: { id: string; label: string; value: string; hint?: string }) {
  return (
    <Field label={label} id={id} hint={hint}>
      <div class="copy-row">
        <input id={id} class="input mono" type="text" readOnly value={value} onFocus={selectAll} />
        <button class="btn small" onClick={() => void copyText(value, `${label} copied`)}>
          Copy
        </button>
      </div>
    </Field>
  );
}

export function IdentityView({ activeTenant }: { activeTenant: string | null }) {
  const [settings, setSettings] = useState<SsoSettings | null>(null);
  const [secret, setSecret] = useState('');
  const [tokens, setTokens] = useState<ScimToken[]>([]);
  const [newToken, setNewToken] = useState<{ name: string; token: string } | null>(null);
  const [tokenName, setTokenName] = useState('');
  const [test, setTest] = useState<TestResult | null>(null);
  const [saving, setSaving] = useState(false);
  // Answers of a load overtaken by a later one (another organisation) are dropped.
  const loadSeq = useRef(0);

  const load = async () => {
    const seq = ++loadSeq.current;
    try {
      const [config, list] = await Promise.all([AdminApi.getSSOConfig(), AdminApi.listScimTokens()]);
      if (seq !== loadSeq.current) return;
      setSettings(config as SsoSettings);
      setTokens(Array.isArray(list) ? (list as ScimToken[]) : []);
    } catch (e) {
      if (seq === loadSeq.current) notify(errorText(e), 'error');
    }
  };

  useEffect(() => {
    setSettings(null);
    setSecret('');
    setNewToken(null);
    setTest(null);
    setTokens([]);
    void load();
  }, [activeTenant]);

  // Nothing shows until the settings have loaded.
  if (!settings) return <section class="pane" />;

  const edit = (change: Partial<SsoSettings>) => setSettings({ ...settings, ...change });

  const save = async () => {
    setTest(null);
    setSaving(true);
    try {
      await AdminApi.setSSOConfig(ssoConfigToSend(settings, secret));
      setSecret('');
      notify('Single sign-on settings saved');
      void load();
    } catch (e) {
      notify(errorText(e), 'error');
    } finally {
      setSaving(false);
    }
  };

  const runTest = async () => {
    try {
      setTest((await AdminApi.testSSOConfig()) as TestResult);
    } catch (e) {
      notify(errorText(e), 'error');
    }
  };

  const generate = async () => {
    const name = tokenName.trim();
    if (!name) return;
    try {
      const created = (await AdminApi.createScimToken(name)) as { name: string; token: string };
      setNewToken({ name: created.name, token: created.token });
      setTokenName('');
      void load();
    } catch (e) {
      notify(errorText(e), 'error');
    }
  };

  const revoke = async (t: ScimToken) => {
    try {
      await AdminApi.deleteScimToken(t.id);
      notify(`Revoked ${t.name}`);
      void load();
    } catch (e) {
      notify(errorText(e), 'error');
    }
  };

  const domains = settings.domains ?? [];
  const guide = GUIDES[settings.provider];

  return (
    <Pane
      title="Identity"
      description={
        <>
          Connect Microsoft Entra ID or Okta for sign-in and automatic user provisioning. Single sign-on replaces the{' '}
          <em>login</em> credential only — each person still enters their master password to decrypt their vault,
          because Quillet's servers never hold a key that could. Deprovisioning through your directory cuts server
          access immediately.
        </>
      }
    >
      <div class="card-stack">
        <Card
          name="Single sign-on (OIDC)"
          icon={<IconShield size={16} />}
          open
          meta={[
            settings.enabled ? <Badge kind="ok">enabled</Badge> : <Badge>disabled</Badge>,
            ...(settings.enforce && settings.enabled ? [<Badge kind="admin">enforced</Badge>] : []),
          ]}
          body={
            <div class="form-stack w-640">
              <label class="check">
                <input
                  type="checkbox"
                  checked={settings.enabled}
                  onChange={(e) => edit({ enabled: e.currentTarget.checked })}
                />{' '}
                Allow signing in with an identity provider
              </label>
              <Field label="Provider" id="sso-provider">
                <select
                  id="sso-provider"
                  class="input"
                  value={settings.provider}
                  onChange={(e) => edit({ provider: e.currentTarget.value })}
                >
                  <option value="entra">Microsoft Entra ID</option>
                  <option value="okta">Okta</option>
                </select>
              </Field>
              <Field
                label="Issuer URL"
                id="sso-issuer"
                hint={
                  <>
                    Quillet appends <span class="mono">/.well-known/openid-configuration</span> to discover the rest.
                  </>
                }
              >
                <input
                  id="sso-issuer"
                  class="input mono"
                  type="text"
                  spellcheck={false}
                  placeholder={ISSUER_PLACEHOLDER[settings.provider] ?? ''}
                  value={settings.issuer}
                  onInput={(e) => edit({ issuer: e.currentTarget.value })}
                />
              </Field>
              <Field label="Client ID" id="sso-client-id">
                <input
                  id="sso-client-id"
                  class="input mono"
                  type="text"
                  spellcheck={false}
                  value={settings.clientId}
                  onInput={(e) => edit({ clientId: e.currentTarget.value })}
                />
              </Field>
              <Field
                label="Client secret"
                id="sso-client-secret"
                hint="Stored encrypted on the server and never shown again. Leave blank to keep the current one."
              >
                <input
                  id="sso-client-secret"
                  class="input"
                  type="password"
                  autocomplete="off"
                  placeholder={
                    settings.clientSecretSet ? '•••••••• (stored — leave blank to keep)' : 'paste the secret'
                  }
                  value={secret}
                  onInput={(e) => setSecret(e.currentTarget.value)}
                />
              </Field>
              <Field
                label="Email domains"
                hint={
                  <>
                    Claimed on the <strong>Tenants</strong> tab, because they also decide which organisation a
                    self-service signup joins. Single sign-on is offered to these addresses; with none claimed it is
                    offered to everyone in this tenant.
                  </>
                }
              >
                {domains.length > 0 ? (
                  <div class="mono">{domains.join(', ')}</div>
                ) : (
                  <div class="faint">none claimed — applies to everyone here</div>
                )}
              </Field>
              <div class="field">
                <label class="check">
                  <input
                    type="checkbox"
                    checked={settings.enforce}
                    onChange={(e) => edit({ enforce: e.currentTarget.checked })}
                  />{' '}
                  Require single sign-on for those addresses
                </label>
                <Hint>
                  Blocks master-password sign-in for matching addresses. Make sure sign-on works before turning this on,
                  or you will lock people out.
                </Hint>
              </div>
              <CopyField
                id="sso-redirect-uri"
                label="Redirect URI"
                value={settings.redirectUri}
                hint="Register this exact URL in your identity provider."
              />
              {test &&
                (test.ok ? (
                  <Notice icon={<IconShield size={15} />}>
                    Reached the provider. Authorization endpoint: <span class="mono">{test.authorizationEndpoint}</span>
                  </Notice>
                ) : (
                  <ErrorBox>Could not reach the provider: {test.detail}</ErrorBox>
                ))}
              <div class="button-row">
                <button class="btn primary" disabled={saving} onClick={() => void save()}>
                  {saving ? 'Saving…' : 'Save settings'}
                </button>
                <button class="btn" onClick={() => void runTest()}>
                  Test connection
                </button>
              </div>
            </div>
          }
        />

        <Card
          name="Provisioning (SCIM 2.0)"
          icon={<IconPlus size={14} />}
          open
          meta={[<Badge kind={tokens.length > 0 ? 'ok' : undefined}>{countOf(tokens.length, 'token')}</Badge>]}
          body={
            <div class="stack">
              <p class="view-text">
                Your directory creates, updates, and deactivates Quillet accounts automatically. A provisioned person
                gets an account and group membership immediately; they choose a master password the first time they sign
                in, which is when their vault is created.
              </p>
              <div class="w-640">
                <CopyField
                  id="scim-base-url"
                  label={settings.provider === 'entra' ? 'Tenant URL' : 'SCIM base URL'}
                  value={settings.scimBaseUrl}
                  hint="Paste this into your provider's provisioning configuration."
                />
              </div>
              {newToken && (
                <Notice icon={<IconWarning size={15} />}>
                  <strong>Copy this token now — it is never shown again.</strong>
                  <div class="copy-row">
                    <label class="sr-only" for="scim-new-token">
                      New provisioning token
                    </label>
                    <input
                      id="scim-new-token"
                      class="input mono"
                      type="text"
                      readOnly
                      value={newToken.token}
                      onFocus={selectAll}
                    />
                    <button
                      class="btn small"
                      onClick={() => void copyText(newToken.token, 'Provisioning token copied')}
                    >
                      Copy
                    </button>
                    <button class="btn ghost small" onClick={() => setNewToken(null)}>
                      Done
                    </button>
                  </div>
                </Notice>
              )}
              {tokens.length > 0 && (
                <table class="table">
                  <thead>
                    <tr>
                      <th>Name</th>
                      <th style={{ width: '200px' }}>Created</th>
                      <th style={{ width: '200px' }}>Last used</th>
                      <th style={{ width: '120px' }} aria-label="Actions" />
                    </tr>
                  </thead>
                  <tbody>
                    {tokens.map((t) => (
                      <tr key={t.id} data-token={t.id}>
                        <td>{t.name}</td>
                        <td class="mono">{formatTime(t.createdAt)}</td>
                        <td class="mono">{t.lastUsedAt ? formatTime(t.lastUsedAt) : 'never'}</td>
                        <td class="right">
                          <button class="btn danger small" onClick={() => void revoke(t)}>
                            <IconTrash size={14} /> Revoke
                          </button>
                        </td>
                      </tr>
                    ))}
                  </tbody>
                </table>
              )}
              <div class="add-row">
                <label class="sr-only" for="scim-token-name">
                  Token name
                </label>
                <input
                  id="scim-token-name"
                  class="input grow"
                  type="text"
                  placeholder="Token name (e.g. Entra provisioning)"
                  value={tokenName}
                  onInput={(e) => setTokenName(e.currentTarget.value)}
                />
                <button class="btn primary" disabled={tokenName.trim() === ''} onClick={() => void generate()}>
                  <IconPlus size={14} /> Generate token
                </button>
              </div>
            </div>
          }
        />

        {guide && (
          <Card
            name={guide.title}
            open
            body={
              <ol class="guide">
                {guide.steps.map((s) => (
                  <li key={s}>{s}</li>
                ))}
              </ol>
            }
          />
        )}
      </div>
    </Pane>
  );
}
