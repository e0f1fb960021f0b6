// @vitest-environment jsdom
import { describe, expect, it, vi } from 'vitest';
import { fireEvent, render, screen, waitFor } from '@testing-library/preact';
import { api, setUpViewTests } from '../test-support';

vi.mock('../../api', async () => ({ AdminApi: (await import('../test-support')).api }));
vi.mock('../../shared/toast', async () => ({ notify: (await import('../test-support')).notify }));

import { PoliciesView } from './policies-view';
import { AUTO_LOCK_CHANGED_EVENT } from '../../lock/lock-events';

setUpViewTests();

describe('PoliciesView', () => {
  it('shows defaults for cleared fields and sends typed values as they are', async () => {
    api.getPolicies.mockResolvedValueOnce({
      minMasterPasswordLength: 12,
      generatorMinLength: 16,
      maxAutoLockMinutes: 30,
      sharedFolderCreation: 'admins',
      extra: 'kept',
    });
    render(<PoliciesView activeTenant="root" />);
    const min = (await screen.findByLabelText('Minimum master password length')) as HTMLInputElement;
    fireEvent.input(min, { target: { value: '' } });
    expect(min.value).toBe('10');
    fireEvent.input(min, { target: { value: '200' } });
    const lock = screen.getByLabelText('Maximum auto-lock delay (minutes, 0 = no limit)') as HTMLInputElement;
    fireEvent.input(lock, { target: { value: '' } });
    expect(lock.value).toBe('0');
    fireEvent.change(screen.getByLabelText('Who may create shared folders'), { target: { value: 'managers' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save policies' }));
    await waitFor(() => expect(api.setPolicies).toHaveBeenCalled());
    expect(api.setPolicies).toHaveBeenCalledWith({
      minMasterPasswordLength: 200,
      generatorMinLength: 16,
      maxAutoLockMinutes: 0,
      sharedFolderCreation: 'managers',
      extra: 'kept',
    });
  });

  it("makes this console's timer and setting follow a saved policy at once", async () => {
    const timer = (policy: number, minutes: number) => ({
      locked: false,
      minutes,
      setting: 15,
      policy,
      lockInSeconds: minutes * 60,
    });
    api.getPolicies.mockResolvedValueOnce({
      minMasterPasswordLength: 12,
      generatorMinLength: 16,
      maxAutoLockMinutes: 0,
      sharedFolderCreation: 'admins',
    });
    api.adminStatus.mockResolvedValue({ signedIn: true, autoLock: timer(0, 15) });
    api.consoleActivity.mockResolvedValue(timer(5, 5));
    const seen: unknown[] = [];
    const listen = (e: Event) => seen.push((e as CustomEvent).detail);
    window.addEventListener(AUTO_LOCK_CHANGED_EVENT, listen);
    render(<PoliciesView activeTenant="root" />);
    const setting = (await screen.findByLabelText('This console locks after')) as HTMLSelectElement;
    expect(setting.value).toBe('15');
    const cap = screen.getByLabelText('Maximum auto-lock delay (minutes, 0 = no limit)');
    fireEvent.input(cap, { target: { value: '5' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save policies' }));
    await waitFor(() => expect(setting.value).toBe('5'));
    expect(seen).toEqual([timer(5, 5)]);
    expect([...setting.options].map((o) => o.value)).toEqual(['1', '2', '5']);
    window.removeEventListener(AUTO_LOCK_CHANGED_EVENT, listen);
  });
});
