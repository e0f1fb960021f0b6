import { describe, expect, it } from 'vitest';
import { autoLockChoices, minutesText } from './auto-lock-setting';

const lock = (policy: number, setting: number) => ({
  locked: false,
  minutes: policy > 0 ? Math.min(policy, setting) : setting,
  setting,
  policy,
  lockInSeconds: 60,
});

describe('the console auto-lock choices', () => {
  it.each([
    { policy: 0, setting: 15, choices: [1, 2, 5, 10, 15, 30, 60, 120, 240, 480] },
    { policy: 10, setting: 15, choices: [1, 2, 5, 10] },
    { policy: 7, setting: 3, choices: [1, 2, 3, 5, 7] },
    { policy: 0, setting: 45, choices: [1, 2, 5, 10, 15, 30, 45, 60, 120, 240, 480] },
  ])('offer no more than the policy $policy allows, with the setting $setting', ({ policy, setting, choices }) => {
    expect(autoLockChoices(lock(policy, setting))).toEqual(choices);
  });

  it('names the minutes', () => {
    expect(minutesText(1)).toBe('1 minute');
    expect(minutesText(15)).toBe('15 minutes');
  });
});
