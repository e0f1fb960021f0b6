// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/preact';

const api = vi.hoisted(() => ({
  adminLogin: vi.fn(),
  adminSsoAvailability: vi.fn(),
  adminSsoLogin: vi.fn(),
  adminSsoComplete: vi.fn(),
}));
vi.mock('./api', () => ({ AdminApi: api }));

import { MISMATCH_TEXT, SignInScreen, providerName } from './signin';
import type { Status } from './types';
import { deferred } from './testing';

const signedIn: Status = {
  signedIn: true,
  userId: 'u1',
  email: 'admin@acme.test',
  serverUrl: 'vault.acme.test',
  tenantId: 't1',
  role: 'root_admin',
};

const flush = () => act(async () => {});
const type = (label: string, value: string) =>
  fireEvent.input(screen.getByLabelText(label, { exact: true }), { target: { value } });
const ssoButton = () => screen.queryByRole('button', { name: /^Continue with/ });

beforeEach(() => {
  vi.useFakeTimers();
  for (const fn of Object.values(api)) fn.mockReset();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('single sign-on probe', () => {
  it('asks 400 ms after the last change, with trimmed texts', async () => {
    api.adminSsoAvailability.mockResolvedValue({ enabled: true, required: false, provider: 'okta' });
    render(<SignInScreen remembered={null} onSignedIn={() => {}} />);
    type('Server', ' vault.acme.test ');
    type('Admin email', 'a@acme.test');
    act(() => {
      vi.advanceTimersByTime(399);
    });
    type('Admin email', ' ad@acme.test ');
    act(() => {
      vi.advanceTimersByTime(399);
    });
    expect(api.adminSsoAvailability).not.toHaveBeenCalled();
    act(() => {
      vi.advanceTimersByTime(1);
    });
    await flush();
    expect(api.adminSsoAvailability).toHaveBeenCalledTimes(1);
    expect(api.adminSsoAvailability).toHaveBeenCalledWith('vault.acme.test', 'ad@acme.test');
    expect(ssoButton()?.textContent?.trim()).toBe('Continue with Okta');
    expect(screen.getByText('or use your master password')).toBeTruthy();
    expect(screen.getByLabelText('Master password')).toBeTruthy();
  });

  it('drops an answer overtaken by a change of either text', async () => {
    const first = deferred<unknown>();
    const second = deferred<unknown>();
    api.adminSsoAvailability.mockReturnValueOnce(first.promise).mockReturnValueOnce(second.promise);
    render(<SignInScreen remembered="vault.acme.test" onSignedIn={() => {}} />);
    type('Admin email', 'a@acme.test');
    act(() => {
      vi.advanceTimersByTime(400);
    });
    expect(api.adminSsoAvailability).toHaveBeenCalledTimes(1);
    type('Admin email', 'a@other.test');
    first.resolve({ enabled: true, required: true, provider: 'entra' });
    await flush();
    expect(ssoButton()).toBeNull();
    act(() => {
      vi.advanceTimersByTime(400);
    });
    expect(api.adminSsoAvailability).toHaveBeenLastCalledWith('vault.acme.test', 'a@other.test');
    second.resolve({ enabled: false, required: false, provider: 'okta' });
    await flush();
    expect(ssoButton()).toBeNull();
  });

  it('asks nothing for a short server or an address without "@", and clears at once', async () => {
    api.adminSsoAvailability.mockResolvedValue({ enabled: true, required: false, provider: 'okta' });
    render(<SignInScreen remembered={null} onSignedIn={() => {}} />);
    type('Server', 'abc');
    type('Admin email', 'a@acme.test');
    act(() => {
      vi.advanceTimersByTime(1000);
    });
    type('Server', 'abcd');
    type('Admin email', 'acme.test');
    act(() => {
      vi.advanceTimersByTime(1000);
    });
    expect(api.adminSsoAvailability).not.toHaveBeenCalled();
    type('Admin email', 'a@acme.test');
    act(() => {
      vi.advanceTimersByTime(400);
    });
    await flush();
    expect(ssoButton()).not.toBeNull();
    type('Server', 'ab ');
    expect(ssoButton()).toBeNull();
  });

  it('stays silent when the probe fails', async () => {
    api.adminSsoAvailability.mockRejectedValue(new Error('network error: refused'));
    render(<SignInScreen remembered="vault.acme.test" onSignedIn={() => {}} />);
    type('Admin email', 'a@acme.test');
    act(() => {
      vi.advanceTimersByTime(400);
    });
    await flush();
    expect(ssoButton()).toBeNull();
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('with single sign-on required hides the password and "Sign in"', async () => {
    api.adminSsoAvailability.mockResolvedValue({ enabled: true, required: true, provider: 'entra' });
    render(<SignInScreen remembered="vault.acme.test" onSignedIn={() => {}} />);
    type('Admin email', 'a@acme.test');
    act(() => {
      vi.advanceTimersByTime(400);
    });
    await flush();
    expect(ssoButton()?.textContent?.trim()).toBe('Continue with Microsoft');
    expect(screen.queryByLabelText('Master password')).toBeNull();
    expect(screen.queryByRole('button', { name: 'Sign in' })).toBeNull();
    expect(
      screen.getByText(
        'Your organisation requires single sign-on for this address. You will still enter your master password afterwards to unseal your keys.',
      ),
    ).toBeTruthy();
  });

  it.each([
    ['entra', 'Microsoft'],
    ['okta', 'Okta'],
    ['google', 'your provider'],
    ['', 'your provider'],
  ])('names provider %j as %s', (key, name) => {
    expect(providerName(key)).toBe(name);
  });
});

describe('password sign-in', () => {
  it('sends trimmed server and e-mail, the password as typed, and hands over the status', async () => {
    const onSignedIn = vi.fn();
    const call = deferred<Status>();
    api.adminLogin.mockReturnValue(call.promise);
    api.adminSsoAvailability.mockResolvedValue({ enabled: false });
    render(<SignInScreen remembered="vault.acme.test" onSignedIn={onSignedIn} />);
    type('Server', ' vault.acme.test/ ');
    type('Admin email', ' admin@acme.test ');
    type('Master password', ' pw ');
    fireEvent.submit(screen.getByRole('button', { name: 'Sign in' }).closest('form')!);
    expect(api.adminLogin).toHaveBeenCalledWith('vault.acme.test/', 'admin@acme.test', ' pw ');
    expect(screen.getByRole('button', { name: 'Deriving keys…' })).toHaveProperty('disabled', true);
    // The field is emptied as the call goes out, not when it answers.
    await flush();
    expect((screen.getByLabelText('Master password') as HTMLInputElement).value).toBe('');
    call.resolve(signedIn);
    await flush();
    expect(onSignedIn).toHaveBeenCalledWith(signedIn);
  });

  it('shows the failure in the error box and empties the password', async () => {
    api.adminLogin.mockRejectedValue(new Error('invalid email or master password'));
    render(<SignInScreen remembered="vault.acme.test" onSignedIn={() => {}} />);
    type('Admin email', 'admin@acme.test');
    type('Master password', 'wrong');
    fireEvent.submit(screen.getByRole('button', { name: 'Sign in' }).closest('form')!);
    await flush();
    expect(screen.getByRole('alert').textContent).toBe('invalid email or master password');
    expect((screen.getByLabelText('Master password') as HTMLInputElement).value).toBe('');
    expect(screen.getByRole('button', { name: 'Sign in' })).toHaveProperty('disabled', false);
  });

  it('fills a late remembered server only into an empty field', () => {
    const { rerender } = render(<SignInScreen remembered={null} onSignedIn={() => {}} />);
    const server = () => (screen.getByLabelText('Server') as HTMLInputElement).value;
    expect(server()).toBe('');
    rerender(<SignInScreen remembered="vault.acme.test" onSignedIn={() => {}} />);
    expect(server()).toBe('vault.acme.test');
    type('Server', 'mine.test');
    rerender(<SignInScreen remembered="other.test" onSignedIn={() => {}} />);
    expect(server()).toBe('mine.test');
  });
});

describe('after single sign-on', () => {
  async function reachUnlock(state: string) {
    api.adminSsoAvailability.mockResolvedValue({ enabled: true, required: false, provider: 'okta' });
    const call = deferred<unknown>();
    api.adminSsoLogin.mockReturnValue(call.promise);
    render(<SignInScreen remembered="vault.acme.test" onSignedIn={onSignedIn} />);
    type('Admin email', ' newadmin@acme.test');
    act(() => {
      vi.advanceTimersByTime(400);
    });
    await flush();
    fireEvent.click(ssoButton()!);
    expect(api.adminSsoLogin).toHaveBeenCalledWith('vault.acme.test', 'newadmin@acme.test');
    expect(screen.getByRole('button', { name: 'Waiting for your browser…' })).toHaveProperty('disabled', true);
    expect(screen.getByRole('button', { name: 'Deriving keys…' })).toHaveProperty('disabled', true);
    call.resolve({ state, email: 'newadmin@acme.test' });
    await flush();
  }
  const onSignedIn = vi.fn();
  beforeEach(() => onSignedIn.mockReset());

  it('setup refuses different passwords without a call', async () => {
    await reachUnlock('needs_setup');
    expect(screen.getByRole('heading', { name: 'Create your master password' })).toBeTruthy();
    expect(document.activeElement).toBe(screen.getByLabelText('Master password'));
    type('Master password', 'one');
    type('Confirm master password', 'two');
    fireEvent.click(screen.getByRole('button', { name: 'Create vault' }));
    await flush();
    expect(screen.getByRole('alert').textContent).toBe(MISMATCH_TEXT);
    expect(MISMATCH_TEXT).toBe("Master passwords don't match.");
    expect(api.adminSsoComplete).not.toHaveBeenCalled();
  });

  it('unlock completes with the password and hands over the status', async () => {
    const call = deferred<Status>();
    api.adminSsoComplete.mockReturnValue(call.promise);
    await reachUnlock('needs_unlock');
    expect(screen.getByRole('heading', { name: 'Unlock the console' })).toBeTruthy();
    expect(screen.queryByLabelText('Confirm master password')).toBeNull();
    expect(screen.getByText('newadmin@acme.test').className).toBe('mono');
    type('Master password', 'secret');
    fireEvent.click(screen.getByRole('button', { name: 'Unlock' }));
    await flush();
    expect(api.adminSsoComplete).toHaveBeenCalledWith('secret');
    // Emptied while the keys are still being derived.
    expect((screen.getByLabelText('Master password') as HTMLInputElement).value).toBe('');
    call.resolve(signedIn);
    await flush();
    expect(onSignedIn).toHaveBeenCalledWith(signedIn);
  });

  it('setup empties both fields as the call goes out', async () => {
    api.adminSsoComplete.mockReturnValue(new Promise(() => {}));
    await reachUnlock('needs_setup');
    type('Master password', 'new secret');
    type('Confirm master password', 'new secret');
    fireEvent.click(screen.getByRole('button', { name: 'Create vault' }));
    await flush();
    expect(api.adminSsoComplete).toHaveBeenCalledWith('new secret');
    expect((screen.getByLabelText('Master password') as HTMLInputElement).value).toBe('');
    expect((screen.getByLabelText('Confirm master password') as HTMLInputElement).value).toBe('');
  });

  it('a failed completion returns to the first form with the error there', async () => {
    api.adminSsoComplete.mockRejectedValue(new Error('invalid email or master password'));
    await reachUnlock('needs_unlock');
    type('Master password', 'wrong');
    fireEvent.click(screen.getByRole('button', { name: 'Unlock' }));
    await flush();
    expect(screen.getByRole('heading', { name: 'Quillet Admin' })).toBeTruthy();
    expect(screen.getByRole('alert').textContent).toBe('invalid email or master password');
    expect((screen.getByLabelText('Admin email') as HTMLInputElement).value).toBe('newadmin@acme.test');
    expect((screen.getByLabelText('Master password') as HTMLInputElement).value).toBe('');
  });

  it('"Start over" goes back keeping server and e-mail', async () => {
    await reachUnlock('needs_setup');
    fireEvent.click(screen.getByRole('button', { name: 'Start over' }));
    expect(screen.getByRole('heading', { name: 'Quillet Admin' })).toBeTruthy();
    expect((screen.getByLabelText('Server') as HTMLInputElement).value).toBe('vault.acme.test');
    expect((screen.getByLabelText('Admin email') as HTMLInputElement).value).toBe('newadmin@acme.test');
  });

  it('a failed browser sign-in shows its error and stays on the first form', async () => {
    api.adminSsoAvailability.mockResolvedValue({ enabled: true, required: false, provider: 'okta' });
    api.adminSsoLogin.mockRejectedValue(new Error('single sign-on timed out'));
    render(<SignInScreen remembered="vault.acme.test" onSignedIn={onSignedIn} />);
    type('Admin email', 'a@acme.test');
    act(() => {
      vi.advanceTimersByTime(400);
    });
    await flush();
    fireEvent.click(ssoButton()!);
    await flush();
    expect(screen.getByRole('alert').textContent).toBe('single sign-on timed out');
    expect(ssoButton()).toHaveProperty('disabled', false);
  });
});
