// @vitest-environment jsdom
import { describe, expect, it, vi } from 'vitest';
import { fireEvent, render, screen, waitFor } from '@testing-library/preact';
import { api, notes, setUpViewTests, user } from '../../test-support';

vi.mock('../../../api', async () => ({ AdminApi: (await import('../../test-support')).api }));
vi.mock('../../../shared/toast', async () => ({ notify: (await import('../../test-support')).notify }));

import { OffboardingDialog } from './offboarding-dialog';

setUpViewTests();

const me = { userId: 'a', email: 'admin@x.test', role: 'root_admin' };
const P = user('p', 'pat@x.test');
const R = user('r', 'rory@x.test');
const users = [user('a', 'admin@x.test', 'root_admin'), P, R];
// Pat manages "Vault" alone and this console does not hold its key; Rory holds it.
const folders = [
  {
    id: 'f',
    name: 'Vault',
    itemCount: 2,
    updatedAt: '',
    members: [
      { userId: 'p', email: 'pat@x.test', role: 'manager' },
      { userId: 'r', email: 'rory@x.test', role: 'read' },
    ],
  },
];

function answerLists() {
  api.listUsers.mockResolvedValue(users);
  api.listSharedFolders.mockResolvedValue(folders);
  api.keyedFolders.mockResolvedValue([]);
  api.listGroups.mockResolvedValue([]);
  api.listUserDevices.mockResolvedValue([]);
}

describe('OffboardingDialog', () => {
  it('waits for a decision on a folder it cannot hand over, stops at a refusal, and plans again', async () => {
    answerLists();
    api.removeMember.mockRejectedValueOnce(new Error('server error: not a member of this folder'));
    const refresh = vi.fn();
    render(
      <OffboardingDialog people={[P]} users={users} me={me} recoveryAdminId="" refresh={refresh} onClose={() => {}} />,
    );

    const pick = await screen.findByLabelText('Successor for Vault');
    expect(screen.getByText(/does not hold the key of “Vault”/).textContent).toContain(
      'Members who hold it and could add one: rory@x.test.',
    );
    // Nothing chosen yet: the run cannot start until Rory is promoted or leaving it is confirmed.
    expect((pick as HTMLSelectElement).value).toBe('');
    const start = screen.getByRole('button', { name: /^Start offboarding/ }) as HTMLButtonElement;
    expect(start.disabled).toBe(true);
    fireEvent.click(screen.getByLabelText('Leave “Vault” without a manager'));
    expect(start.disabled).toBe(false);
    expect(start.textContent).toBe('Start offboarding (2 steps)');
    fireEvent.change(pick, { target: { value: 'r' } });
    expect(start.textContent).toBe('Start offboarding (3 steps)');

    fireEvent.click(start);
    await screen.findByText('Stopped at step 2 of 3: 1 done, 2 left');
    expect(api.setMember).toHaveBeenCalledWith('f', { userId: 'r', role: 'manager', existing: true });
    expect(api.removeMember).toHaveBeenCalledWith('f', 'p');
    expect(api.setUserActive).not.toHaveBeenCalled();
    expect(screen.getByText(': server error: not a member of this folder')).toBeTruthy();
    expect(notes.at(-1)).toEqual(['Offboarding of pat@x.test stopped: Remove pat@x.test from “Vault” failed', 'error']);
    expect(refresh).toHaveBeenCalledTimes(1);

    // Meanwhile Rory manages it and Pat has left: only the suspension is offered.
    api.listSharedFolders.mockResolvedValue([
      { ...folders[0], members: [{ userId: 'r', email: 'rory@x.test', role: 'manager' }] },
    ]);
    fireEvent.click(screen.getByRole('button', { name: 'Plan again' }));
    await waitFor(() =>
      expect(screen.getByRole('button', { name: /^Start offboarding/ }).textContent).toBe('Start offboarding (1 step)'),
    );
    // Read on opening, before the first start, on planning again.
    expect(api.listUsers).toHaveBeenCalledTimes(3);
    expect(screen.queryByLabelText('Successor for Vault')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: /^Start offboarding/ }));
    await screen.findByText('All 1 step done');
    expect(api.setUserActive).toHaveBeenCalledWith('p', false);
  });

  it('reads the lists again before starting and sends nothing when the plan no longer holds', async () => {
    answerLists();
    const Q = user('q', 'quinn@x.test');
    const shared = {
      ...folders[0],
      members: [
        { userId: 'p', email: 'pat@x.test', role: 'manager' },
        { userId: 'q', email: 'quinn@x.test', role: 'manager' },
      ],
    };
    api.listUsers.mockResolvedValue([...users, Q]);
    api.listSharedFolders.mockResolvedValue([shared]);
    render(
      <OffboardingDialog people={[P]} users={users} me={me} recoveryAdminId="" refresh={() => {}} onClose={() => {}} />,
    );
    const start = await screen.findByRole('button', { name: 'Start offboarding (2 steps)' });
    expect(screen.queryByLabelText('Successor for Vault')).toBeNull();

    // Meanwhile Quinn stopped managing it: Pat would have left it without a manager.
    api.listSharedFolders.mockResolvedValue([{ ...shared, members: [shared.members[0]] }]);
    fireEvent.click(start);
    await screen.findByLabelText('Successor for Vault');
    expect(notes.at(-1)).toEqual([
      'The lists changed since this plan was read: check it again before starting',
      'error',
    ]);
    expect(api.removeMember).not.toHaveBeenCalled();
    expect(api.setUserActive).not.toHaveBeenCalled();
    expect((screen.getByRole('button', { name: /^Start offboarding/ }) as HTMLButtonElement).disabled).toBe(true);
  });

  it('asks who first when opened from the palette, offering only accounts that may be offboarded', async () => {
    answerLists();
    render(
      <OffboardingDialog people={[]} users={users} me={me} recoveryAdminId="" refresh={() => {}} onClose={() => {}} />,
    );
    const box = screen.getByLabelText('Person to offboard');
    fireEvent.input(box, { target: { value: 'x.test' } });
    expect(screen.getAllByRole('option').map((o) => o.textContent)).toEqual(['pat@x.test', 'rory@x.test']);
    fireEvent.keyDown(box, { key: 'Enter' });
    await screen.findByRole('heading', { name: 'Offboard pat@x.test' });
    expect(api.listUserDevices).toHaveBeenCalledWith('p');
  });

  it('shows a failed read with a way to try again, sending nothing', async () => {
    answerLists();
    api.listGroups.mockRejectedValueOnce(new Error('you may not list groups'));
    render(
      <OffboardingDialog people={[P]} users={users} me={me} recoveryAdminId="" refresh={() => {}} onClose={() => {}} />,
    );
    await screen.findByText('you may not list groups');
    fireEvent.click(screen.getByRole('button', { name: 'Try again' }));
    await screen.findByLabelText('Successor for Vault');
    expect(api.removeMember).not.toHaveBeenCalled();
  });
});
