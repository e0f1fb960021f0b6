// The filter an Overview card leaves on the view it opens, and the bar that names it.
import { useState } from 'preact/hooks';
import { useIntent } from '../../shared/intents';
import { CARD_TAB, type CardKey, type CardTab, type CardsOf } from './rules';
import './overview.css';

export const PRESET_LABELS: Record<CardKey, string> = {
  'devices-waiting': 'users with devices waiting for approval',
  'never-signed-in': 'accounts that never signed in',
  'suspended-with-access': 'suspended accounts that still hold access',
  'single-admin': 'active administrators',
  'folders-unkeyed': 'folders this console cannot share',
  'folders-at-risk': 'folders at risk',
  'no-recovery-admin': 'organisations without a recovery administrator',
  'stale-tokens': 'provisioning tokens not in use',
  'sso-not-required': 'single sign-on settings',
  'policy-baseline': 'settings below the baseline',
};

/** The card filter the view was opened with, if the card belongs to this tab; cleared by the bar. */
export function useAttentionPreset<T extends CardTab>(tab: T): [CardsOf<T> | null, () => void] {
  const [preset, setPreset] = useState<CardsOf<T> | null>(null);
  useIntent('attention', (intent) => {
    if (CARD_TAB[intent.card] === tab) setPreset(intent.card as CardsOf<T>);
  });
  return [preset, () => setPreset(null)];
}

export function PresetBar({ card, count, onClear }: { card: CardKey; count: number; onClear: () => void }) {
  return (
    <div class="preset-bar" role="status" data-preset={card}>
      <span>
        Showing <strong data-preset-count>{count}</strong> {PRESET_LABELS[card]}, from the Overview.
      </span>
      <button type="button" class="btn ghost small" onClick={onClear}>
        Show all
      </button>
    </div>
  );
}
