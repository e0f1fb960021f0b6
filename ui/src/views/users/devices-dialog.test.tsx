// @vitest-environment jsdom
import { describe, expect, it, vi } from 'vitest';
import { render, screen } from '@testing-library/preact';
import { setUpViewTests, user } from '../test-support';
import type { Device } from '../../types';

vi.mock('../../api', async () => ({ AdminApi: (await import('../test-support')).api }));
vi.mock('../../shared/toast', async () => ({ notify: (await import('../test-support')).notify }));

import { DevicesDialog, hasReadableKey } from './devices-dialog';

setUpViewTests();

const key = 'A'.repeat(43) + '=';
const device = (id: string, publicKey: string | null | undefined): Device =>
  ({ id, name: id, approved: false, publicKey }) as Device;

describe('DevicesDialog', () => {
  it('offers Approve only for a device with a readable key, and says why not', () => {
    for (const [listed, readable] of [
      [key, true],
      [null, false],
      [undefined, false],
      ['', false],
      ['AAAA', false],
      [key.slice(1) + '*', false],
    ] as const) {
      expect(hasReadableKey(device('d', listed))).toBe(readable);
    }
    render(
      <DevicesDialog
        user={user('u', 'u@acme.test')}
        devices={[device('ok', key), device('nokey', null)]}
        onClose={() => {}}
      />,
    );
    expect(screen.getAllByRole('button', { name: 'Approve' })).toHaveLength(1);
    expect(document.querySelector('[data-device="nokey"] [data-no-device-key]')?.textContent).toBe(
      'No readable key: it cannot be approved',
    );
    expect(document.querySelector('[data-device="ok"] [data-no-device-key]')).toBeNull();
  });
});
