// @vitest-environment jsdom
import { describe, expect, it, vi } from 'vitest';
import { fireEvent, render, screen, waitFor } from '@testing-library/preact';
import type { Folder } from '../../types';
import { api, notes, setUpViewTests, user } from '../test-support';

vi.mock('../../api', async () => ({ AdminApi: (await import('../test-support')).api }));
vi.mock('../../shared/toast', async () => ({ notify: (await import('../test-support')).notify }));

import { FoldersView } from './folders-view';

setUpViewTests();

describe('FoldersView', () => {
  it('disables the add row without the key and lists the keyless users', () => {
    const folder: Folder = {
      id: 'f1',
      name: 'Ops',
      itemCount: 1,
      updatedAt: '2026-01-02T03:04:05Z',
      members: [{ userId: 'a', email: 'a@x.test', role: 'write' }],
    };
    render(
      <FoldersView
        folders={[folder]}
        users={[user('a', 'a@x.test'), user('b', 'b@x.test', 'user', { hasKeys: false })]}
        keyed={[]}
        refresh={() => {}}
      />,
    );
    expect(screen.getByText('1 item')).toBeTruthy();
    expect(screen.getByText('2026-01-02 03:04:05')).toBeTruthy();
    fireEvent.click(screen.getByText('Ops'));
    expect(screen.getByText(/You don't hold this folder's encryption key/)).toBeTruthy();
    const picker = screen.getByLabelText('Add a member') as HTMLInputElement;
    expect(picker.disabled).toBe(true);
    expect(picker.placeholder).toBe("You don't hold this folder's key");
    expect((screen.getByLabelText('Role for new members') as HTMLSelectElement).disabled).toBe(true);
    expect(screen.getByText(/1 user has never signed in/).textContent).toContain('b@x.test');
    // Role changes work without the key.
    fireEvent.change(screen.getByLabelText('Role of a@x.test'), { target: { value: 'manager' } });
    expect(api.setMember).toHaveBeenCalledWith('f1', { userId: 'a', role: 'manager', existing: true });
  });

  it('shows the open folder id with a button that copies it', async () => {
    const writeText = vi.fn(async (_text: string) => {});
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    const folder: Folder = { id: 'f-77', name: 'Ops', itemCount: 0, updatedAt: '2026-01-02T03:04:05Z', members: [] };
    render(<FoldersView folders={[folder]} users={[]} keyed={['f-77']} refresh={() => {}} />);
    expect(screen.queryByRole('button', { name: 'Copy folder id' })).toBeNull();
    fireEvent.click(screen.getByText('Ops'));
    expect(screen.getByText('f-77').className).toBe('mono');
    fireEvent.click(screen.getByRole('button', { name: 'Copy folder id' }));
    await waitFor(() => expect(notes).toContainEqual(['Copied', 'info']));
    expect(writeText.mock.calls).toEqual([['f-77']]);
  });
});
