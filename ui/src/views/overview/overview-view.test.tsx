// @vitest-environment jsdom
import { describe, expect, it, vi } from 'vitest';
import { fireEvent, render, screen, waitFor } from '@testing-library/preact';
import { api, setUpViewTests, tenant, user } from '../test-support';

vi.mock('../../api', async () => ({ AdminApi: (await import('../test-support')).api }));
vi.mock('../../shared/toast', async () => ({ notify: (await import('../test-support')).notify }));

import { OverviewView } from './overview-view';
import type { OverviewLists } from './rules';

setUpViewTests();

const lists: OverviewLists = {
  users: [
    user('u1', 'me@acme.test', 'root_admin'),
    user('u2', 'new@acme.test', 'user', { hasKeys: false }),
    user('u3', 'new2@acme.test', 'user', { hasKeys: false }),
  ],
  folders: [],
  groups: [],
  keyedFolders: [],
  tenants: [tenant('t1', null, 0, { recoveryAdminId: 'u1' })],
};

function answerSettings() {
  api.listScimTokens.mockResolvedValue([]);
  api.getPolicies.mockResolvedValue({
    minMasterPasswordLength: 12,
    generatorMinLength: 16,
    maxAutoLockMinutes: 5,
    sharedFolderCreation: 'admins',
  });
  api.getSsoConfig.mockRejectedValue(new Error('forbidden'));
  api.listAudit.mockResolvedValue([]);
}

const countOf = (key: string) => document.querySelector(`[data-card="${key}"] .attention-count`)?.textContent;

describe('OverviewView', () => {
  it('reads three settings and the log once, and opens a card', async () => {
    answerSettings();
    const onOpen = vi.fn();
    render(<OverviewView lists={lists} userId="u1" activeTenant="t1" loading={false} onOpen={onOpen} />);
    await screen.findByText('Could not be read: forbidden');
    expect(countOf('never-signed-in')).toBe('2');
    expect(countOf('policy-baseline')).toBe('0');
    // The cards with something to do first: the single administrator, then the unread setting.
    const order = Array.from(document.querySelectorAll('li.attention')).map((li) => li.getAttribute('data-card'));
    expect(order.slice(0, 3)).toEqual(['never-signed-in', 'sso-not-required', 'single-admin']);
    await waitFor(() => expect(api.listAudit).toHaveBeenCalledTimes(1));
    const called = Object.entries(api)
      .filter(([, fn]) => fn.mock.calls.length > 0)
      .map(([name, fn]) => `${name}:${fn.mock.calls.length}`)
      .sort();
    expect(called).toEqual(['getPolicies:1', 'getSsoConfig:1', 'listAudit:1', 'listScimTokens:1', 'ownSharingKey:1']);
    fireEvent.click(screen.getAllByRole('button', { name: 'Show these users' })[0]);
    expect(onOpen).toHaveBeenCalledWith('never-signed-in');
    await screen.findByText('Nobody did anything in these 30 days.');
  });

  it('reads the settings and the log once more, not twice, on a switch of organisation', async () => {
    answerSettings();
    const props = { lists, userId: 'u1', loading: false, onOpen: () => {} };
    const { rerender } = render(<OverviewView {...props} activeTenant="t1" />);
    await screen.findByText('Nobody did anything in these 30 days.');
    rerender(<OverviewView {...props} activeTenant="t2" />);
    await waitFor(() => expect(api.listAudit).toHaveBeenCalledTimes(2));
    await screen.findByText('Nobody did anything in these 30 days.');
    expect(
      [api.listScimTokens, api.getPolicies, api.getSsoConfig, api.listAudit].map((f) => f.mock.calls.length),
    ).toEqual([2, 2, 2, 2]);
  });

  it('asks for the log at once, without waiting for the settings', async () => {
    answerSettings();
    const never = new Promise<never>(() => undefined);
    api.listScimTokens.mockReturnValue(never);
    api.getPolicies.mockReturnValue(never);
    api.getSsoConfig.mockReturnValue(never);
    render(<OverviewView lists={lists} userId="u1" activeTenant="t1" loading={false} onOpen={() => undefined} />);
    await waitFor(() => expect(api.listAudit).toHaveBeenCalledTimes(1));
    expect(api.listScimTokens).toHaveBeenCalledTimes(1);
  });

  it('shows no count made from lists that are still loading', async () => {
    answerSettings();
    render(<OverviewView lists={lists} userId="u1" activeTenant="t1" loading onOpen={() => undefined} />);
    await waitFor(() => expect(countOf('policy-baseline')).toBe('0'));
    expect(countOf('never-signed-in')).toBe('…');
    expect(screen.queryByRole('button', { name: 'Show these users' })).toBeNull();
  });

  it('says on the policy card that this console follows the policy', async () => {
    answerSettings();
    api.getPolicies.mockResolvedValue({
      minMasterPasswordLength: 12,
      generatorMinLength: 16,
      maxAutoLockMinutes: 30,
      sharedFolderCreation: 'admins',
    });
    render(<OverviewView lists={lists} userId="u1" activeTenant="t1" loading={false} onOpen={() => undefined} />);
    await waitFor(() => expect(countOf('policy-baseline')).toBe('1'));
    expect(document.querySelector('[data-card="policy-baseline"] .attention-why')?.textContent).toContain(
      'This console follows the policy too: it locks itself once idle for its maximum auto-lock delay.',
    );
  });
});
