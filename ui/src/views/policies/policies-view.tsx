// The Policies tab: the organisation's client policies, edited and saved as one record.
import { useEffect, useState } from 'preact/hooks';
import { AdminApi } from '../../api';
import type { PolicyRecord } from '../../types';
import { notify } from '../../shared/toast';
import { errorText } from '../../shared/errors';
import { useLatestLoad } from '../../shared/latest-load';
import { LabelledField } from '../../shared/labelled-field';
import { Field, Pane } from '../../shared/ui';
import { numberOr } from '../text';
import { PresetBar, useAttentionPreset } from '../overview/preset';
import { POLICY_BASELINE, policyMisses } from '../overview/rules';
import { AutoLockSetting } from '../../lock/auto-lock-setting';
import { shareAutoLock } from '../../lock/lock-events';
import '../views.css';

type NumberKey = 'minMasterPasswordLength' | 'generatorMinLength' | 'maxAutoLockMinutes';

const NUMBER_ROWS: { key: NumberKey; label: string; min: number; max: number; fallback: number; hint: string }[] = [
  {
    key: 'minMasterPasswordLength',
    label: 'Minimum master password length',
    min: 8,
    max: 64,
    fallback: 10,
    hint: 'Applied when a user creates an account. Existing accounts are unaffected.',
  },
  {
    key: 'generatorMinLength',
    label: 'Minimum generated password length',
    min: 8,
    max: 128,
    fallback: 8,
    hint: 'Floor for the built-in password generator.',
  },
  {
    key: 'maxAutoLockMinutes',
    label: 'Maximum auto-lock delay (minutes, 0 = no limit)',
    min: 0,
    max: 1440,
    fallback: 0,
    hint: 'Caps how long a user may leave their vault unlocked while idle.',
  },
];

function baselineHint(key: NumberKey): string {
  const b = POLICY_BASELINE.find((x) => x.key === key);
  return b ? `Below the baseline (${b.expected}): ${b.why}.` : '';
}

export function PoliciesView({ activeTenant }: { activeTenant: string | null }) {
  const [policy, setPolicy] = useState<PolicyRecord | null>(null);
  const [saving, setSaving] = useState(false);
  const latest = useLatestLoad();
  // Opened from the Overview: the settings below the baseline are marked.
  const [preset, clearPreset] = useAttentionPreset('policies');

  useEffect(() => {
    setPolicy(null);
    void latest(() => AdminApi.getPolicies(), setPolicy);
  }, [activeTenant, latest]);

  if (!policy) return <section class="pane" />;
  const misses = preset ? new Set(policyMisses(policy).map((b) => b.key)) : null;

  const save = async () => {
    setSaving(true);
    try {
      await AdminApi.setPolicies(policy);
      notify('Policies saved — clients apply them on next sign-in');
      // This console follows its organisation's policy at once.
      AdminApi.consoleActivity().then(shareAutoLock, () => undefined);
    } catch (e) {
      notify(errorText(e), 'error');
    } finally {
      setSaving(false);
    }
  };

  return (
    <Pane
      title="Policies"
      description="Organisation-wide defaults served to every client. These are enforced by the Quillet app at sign-in and when saving items; they are not a substitute for server-side access control, which is always enforced."
    >
      {preset && misses && <PresetBar card={preset} count={misses.size} onClear={clearPreset} />}
      <div class="form-stack w-540">
        {NUMBER_ROWS.map((row) => (
          <div
            key={row.key}
            class={misses?.has(row.key) ? 'preset-miss' : undefined}
            data-preset-row={misses?.has(row.key) ? row.key : undefined}
          >
            <LabelledField
              label={row.label}
              id={`policy-${row.key}`}
              hint={misses?.has(row.key) ? baselineHint(row.key) : row.hint}
              class="input mono"
              type="number"
              min={row.min}
              max={row.max}
              value={String(policy[row.key])}
              onInput={(e) => {
                const el = e.currentTarget;
                const value = numberOr(el.value, row.fallback);
                setPolicy((p) => (p ? { ...p, [row.key]: value } : p));
                // A cleared field shows its default at once, even when the stored value was already that.
                el.value = String(value);
              }}
            />
          </div>
        ))}
        <Field
          label="Who may create shared folders"
          id="policy-sharedFolderCreation"
          hint="Folder creation happens in this console regardless; this governs client UI."
        >
          <select
            id="policy-sharedFolderCreation"
            class="input"
            value={policy.sharedFolderCreation}
            onChange={(e) => {
              const value = e.currentTarget.value;
              setPolicy((p) => (p ? { ...p, sharedFolderCreation: value } : p));
            }}
          >
            <option value="admins">Administrators only</option>
            <option value="managers">Administrators and folder managers</option>
          </select>
        </Field>
        <div>
          <button class="btn primary" disabled={saving} onClick={() => void save()}>
            {saving ? 'Saving…' : 'Save policies'}
          </button>
        </div>
        <AutoLockSetting />
      </div>
    </Pane>
  );
}
