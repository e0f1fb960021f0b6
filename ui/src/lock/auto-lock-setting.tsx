// The console's own idle time before it locks: shorter than the organisation's policy allows,
// never longer. Kept by the back end in the data folder, so both consoles share it.
import { useEffect, useState } from 'preact/hooks';
import { AdminApi } from '../api';
import type { AutoLock } from '../types';
import { errorText } from '../shared/errors';
import { notify } from '../shared/toast';
import { Field } from '../shared/ui';
import { AUTO_LOCK_CHANGED_EVENT, shareAutoLock } from './lock-events';

const CHOICES = [1, 2, 5, 10, 15, 30, 60, 120, 240, 480];

export function minutesText(n: number): string {
  return n === 1 ? '1 minute' : `${n} minutes`;
}

/** The minutes offered: the usual steps up to the policy's cap, and the current setting. */
export function autoLockChoices(lock: AutoLock): number[] {
  const ceiling = lock.policy > 0 ? lock.policy : Infinity;
  const offered = new Set(CHOICES.filter((n) => n <= ceiling));
  if (lock.policy > 0) offered.add(lock.policy);
  offered.add(Math.min(lock.setting, ceiling));
  return [...offered].sort((a, b) => a - b);
}

export function AutoLockSetting() {
  const [lock, setLock] = useState<AutoLock | null>(null);
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    let alive = true;
    AdminApi.adminStatus().then(
      (s) => alive && s?.autoLock && setLock(s.autoLock),
      () => undefined,
    );
    // A policy saved meanwhile may lower the cap.
    const follow = (e: Event) => setLock((e as CustomEvent<AutoLock>).detail);
    window.addEventListener(AUTO_LOCK_CHANGED_EVENT, follow);
    return () => {
      alive = false;
      window.removeEventListener(AUTO_LOCK_CHANGED_EVENT, follow);
    };
  }, []);

  if (!lock) return null;
  const choose = async (minutes: number) => {
    setBusy(true);
    try {
      const next = await AdminApi.setAutoLock(minutes);
      shareAutoLock(next);
      notify(`This console now locks after ${minutesText(next.minutes)} without input`);
    } catch (e) {
      notify(errorText(e), 'error');
    } finally {
      setBusy(false);
    }
  };
  const hint =
    lock.policy > 0
      ? `The organisation's policy allows at most ${minutesText(lock.policy)}; this console follows it. It also locks when the screen locks or the machine sleeps.`
      : 'No organisation limit is set. The console also locks when the screen locks or the machine sleeps.';
  return (
    <Field label="This console locks after" id="console-auto-lock" hint={hint}>
      <select
        id="console-auto-lock"
        class="input"
        disabled={busy}
        value={String(lock.minutes)}
        onChange={(e) => void choose(Number(e.currentTarget.value))}
      >
        {autoLockChoices(lock).map((n) => (
          <option key={n} value={String(n)}>
            {minutesText(n)} without input
          </option>
        ))}
      </select>
    </Field>
  );
}
