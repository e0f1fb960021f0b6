// Single sign-on settings: the provider, its issuer and client, enforcement, and a connection test.
import { useState } from 'preact/hooks';
import { AdminApi } from '../../api';
import type { SsoConfigSent, SsoSettings, SsoTestResult } from '../../types';
import { notify } from '../../shared/toast';
import { errorText } from '../../shared/errors';
import { Badge } from '../../shared/badge';
import { Card, ErrorBox, Field, Hint, Notice } from '../../shared/ui';
import { IconShield } from '../../shared/icons';
import { CODE_TEXT, LabelledField } from '../../shared/labelled-field';
import { CopyField } from './copy-field';
import { ISSUER_PLACEHOLDER } from './provider-guides';

/** The settings sent on save; the secret goes only when one was typed. */
export function ssoConfigToSend(s: SsoSettings, secret: string): SsoConfigSent {
  return {
    enabled: s.enabled,
    provider: s.provider,
    issuer: s.issuer.trim(),
    clientId: s.clientId.trim(),
    ...(secret !== '' ? { clientSecret: secret } : {}),
    enforce: s.enforce,
  };
}

export interface SsoCardProps {
  settings: SsoSettings;
  onEdit: (change: Partial<SsoSettings>) => void;
  /** After a save went through: the settings are read again. */
  onSaved: () => void;
  /** Marks the requirement, when the Overview opened the view for it. */
  markRequired?: boolean;
}

export function SsoCard({ settings, onEdit: edit, onSaved, markRequired }: SsoCardProps) {
  const [secret, setSecret] = useState('');
  const [test, setTest] = useState<SsoTestResult | null>(null);
  const [saving, setSaving] = useState(false);

  const save = async () => {
    setTest(null);
    setSaving(true);
    try {
      await AdminApi.setSsoConfig(ssoConfigToSend(settings, secret));
      setSecret('');
      notify('Single sign-on settings saved');
      onSaved();
    } catch (e) {
      notify(errorText(e), 'error');
    } finally {
      setSaving(false);
    }
  };

  const runTest = async () => {
    try {
      setTest(await AdminApi.testSsoConfig());
    } catch (e) {
      notify(errorText(e), 'error');
    }
  };

  const domains = settings.domains ?? [];
  // The issuer and the client id go into the settings as typed.
  const typed = (key: 'issuer' | 'clientId') => ({
    value: settings[key],
    onValue: (value: string) => edit({ [key]: value }),
  });

  return (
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
          <LabelledField
            label="Issuer URL"
            id="sso-issuer"
            hint={
              <>
                Quillet appends <span class="mono">/.well-known/openid-configuration</span> to discover the rest.
              </>
            }
            {...CODE_TEXT}
            placeholder={ISSUER_PLACEHOLDER[settings.provider] ?? ''}
            {...typed('issuer')}
          />
          <LabelledField label="Client ID" id="sso-client-id" {...CODE_TEXT} {...typed('clientId')} />
          <LabelledField
            label="Client secret"
            id="sso-client-secret"
            hint="Stored encrypted on the server and never shown again. Leave blank to keep the current one."
            type="password"
            autocomplete="off"
            placeholder={settings.clientSecretSet ? '•••••••• (stored — leave blank to keep)' : 'paste the secret'}
            value={secret}
            onValue={setSecret}
          />
          <Field
            label="Email domains"
            hint={
              <>
                Claimed on the <strong>Tenants</strong> tab, because they also decide which organisation a self-service
                signup joins. Single sign-on is offered to these addresses; with none claimed it is offered to everyone
                in this tenant.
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
            <label
              class={markRequired ? 'check preset-miss' : 'check'}
              data-preset-row={markRequired ? 'sso-enforce' : undefined}
            >
              <input
                type="checkbox"
                checked={settings.enforce}
                onChange={(e) => edit({ enforce: e.currentTarget.checked })}
              />{' '}
              Require single sign-on for those addresses
            </label>
            <Hint>
              Blocks master-password sign-in for matching addresses. Make sure sign-on works before turning this on, or
              you will lock people out.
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
  );
}
