// The Identity tab: single sign-on and provisioning, each on its own card, and the provider's guide.
import { useCallback, useEffect, useMemo, useState } from 'preact/hooks';
import { AdminApi } from '../../api';
import type { ScimToken, SsoSettings } from '../../types';
import { useLatestLoad } from '../../shared/latest-load';
import { Card, Pane } from '../../shared/ui';
import { GUIDES } from './provider-guides';
import { ProvisioningCard } from './provisioning-card';
import { SsoCard } from './sso-card';
import { PresetBar, useAttentionPreset } from '../overview/preset';
import { ssoNotRequired, tokenRule } from '../overview/rules';
import '../views.css';

export function IdentityView({ activeTenant }: { activeTenant: string | null }) {
  const [settings, setSettings] = useState<SsoSettings | null>(null);
  const [tokens, setTokens] = useState<ScimToken[]>([]);
  // Answers of a load overtaken by a later one (another organisation) are dropped.
  const latest = useLatestLoad();
  // An Overview card's filter: the tokens not in use, or the single sign-on requirement.
  const [preset, clearPreset] = useAttentionPreset('identity');
  const shownTokens = useMemo(
    () => (preset === 'stale-tokens' ? tokens.filter(tokenRule(Date.now())) : tokens),
    [preset, tokens],
  );

  const load = useCallback(
    () =>
      void latest(
        () => Promise.all([AdminApi.getSsoConfig(), AdminApi.listScimTokens()]),
        ([config, list]) => {
          setSettings(config);
          setTokens(Array.isArray(list) ? list : []);
        },
      ),
    [latest],
  );

  // The cards stand only while settings are loaded, so a new organisation starts them afresh.
  useEffect(() => {
    setSettings(null);
    setTokens([]);
    load();
  }, [activeTenant, load]);

  // Nothing shows until the settings have loaded.
  if (!settings) return <section class="pane" />;

  const guide = GUIDES[settings.provider];
  const markRequired = preset === 'sso-not-required' && ssoNotRequired(settings);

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
      {preset && (
        <PresetBar
          card={preset}
          count={preset === 'stale-tokens' ? shownTokens.length : markRequired ? 1 : 0}
          onClear={clearPreset}
        />
      )}
      <div class="card-stack">
        <SsoCard
          settings={settings}
          onEdit={(change) => setSettings({ ...settings, ...change })}
          onSaved={load}
          markRequired={markRequired}
        />
        <ProvisioningCard settings={settings} tokens={shownTokens} onChanged={load} />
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
