// @vitest-environment jsdom
import { describe, expect, it, vi } from 'vitest';
import { fireEvent, render, screen, waitFor } from '@testing-library/preact';
import { api, setUpViewTests } from '../test-support';

vi.mock('../../api', async () => ({ AdminApi: (await import('../test-support')).api }));
vi.mock('../../shared/toast', async () => ({ notify: (await import('../test-support')).notify }));

import { IdentityView } from './identity-view';

setUpViewTests();

describe('IdentityView', () => {
  const settings = {
    enabled: true,
    provider: 'entra',
    issuer: 'https://login.example/x/v2.0',
    clientId: 'cid',
    clientSecretSet: true,
    enforce: false,
    domains: [],
    redirectUri: 'http://127.0.0.1/cb',
    scimBaseUrl: 'http://127.0.0.1/scim/v2',
  };

  it('sends the secret only when typed and empties it after saving', async () => {
    api.getSsoConfig.mockResolvedValue(settings);
    api.listScimTokens.mockResolvedValue([]);
    render(<IdentityView activeTenant="root" />);
    const secret = (await screen.findByLabelText('Client secret')) as HTMLInputElement;
    expect(screen.getByLabelText('Tenant URL')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Save settings' }));
    await waitFor(() => expect(api.setSsoConfig).toHaveBeenCalledTimes(1));
    expect(Object.keys(api.setSsoConfig.mock.calls[0][0] as object)).toEqual([
      'enabled',
      'provider',
      'issuer',
      'clientId',
      'enforce',
    ]);
    fireEvent.input(secret, { target: { value: ' s3cret ' } });
    fireEvent.change(screen.getByLabelText('Provider'), { target: { value: 'okta' } });
    expect(screen.getByLabelText('SCIM base URL')).toBeTruthy();
    expect(screen.getByText('Okta setup')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Save settings' }));
    await waitFor(() => expect(api.setSsoConfig).toHaveBeenCalledTimes(2));
    expect(api.setSsoConfig.mock.calls[1][0]).toEqual({
      enabled: true,
      provider: 'okta',
      issuer: 'https://login.example/x/v2.0',
      clientId: 'cid',
      clientSecret: ' s3cret ',
      enforce: false,
    });
    await waitFor(() => expect(secret.value).toBe(''));
  });
});
