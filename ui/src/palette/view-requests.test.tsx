// @vitest-environment jsdom
// The views take the palette's requests: the Users row, the folder and group cards, the create fields.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/preact';
import { act } from 'preact/test-utils';
import { clearPendingIntent, requestIntent } from '../shared/intents';
import type { Folder, Group, User } from '../types';
import { setUpViewTests, user } from '../views/test-support';

vi.mock('../api', async () => ({ AdminApi: (await import('../views/test-support')).api }));
vi.mock('../shared/toast', async () => ({ notify: (await import('../views/test-support')).notify }));

import { FoldersView } from '../views/folders/folders-view';
import { GroupsView } from '../views/groups';
import { UsersView } from '../views/users/users-view';

setUpViewTests();
Element.prototype.scrollIntoView = function scrollIntoView() {};
afterEach(() => {
  // Flushed, so that the views' request handlers go with them.
  act(() => cleanup());
  clearPendingIntent();
});

// 25 users: three pages of ten.
const users: User[] = Array.from({ length: 25 }, (_, i) =>
  user(`u${i}`, `person${String(i).padStart(2, '0')}@acme.test`),
);
const folders: Folder[] = Array.from({ length: 20 }, (_, i) => ({
  id: `f${i}`,
  name: `Folder ${String(i).padStart(2, '0')}`,
  itemCount: 0,
  updatedAt: '',
  members: [],
}));
const groups: Group[] = [
  { id: 'g1', name: 'Ops', memberIds: [] },
  { id: 'g2', name: 'Sales', memberIds: ['u1'] },
];

function renderUsers() {
  return render(
    <UsersView
      users={users}
      folders={[]}
      tenants={[]}
      activeTenant={null}
      userId="admin"
      role="root_admin"
      recoveryAdminId=""
      refresh={() => {}}
    />,
  );
}

const marked = () => Array.from(document.querySelectorAll<HTMLElement>('[data-highlighted]'));

describe('show-user', () => {
  it('clears a filter that hides the user, turns to their page, marks and focuses the row', async () => {
    renderUsers();
    fireEvent.input(screen.getByLabelText('Search users'), { target: { value: 'person0' } });
    requestIntent({ kind: 'show-user', userId: 'u23' });
    await waitFor(() => expect(marked()).toHaveLength(1));
    const row = marked()[0];
    expect(row.getAttribute('data-user')).toBe('person23@acme.test');
    expect(row.classList.contains('row-highlight')).toBe(true);
    expect((screen.getByLabelText('Search users') as HTMLInputElement).value).toBe('');
    expect(screen.getByText('3 / 3')).toBeTruthy();
    await waitFor(() => expect(document.activeElement).toBe(row));
  });

  it('keeps a filter that shows the user and turns to their page within it', async () => {
    renderUsers();
    fireEvent.input(screen.getByLabelText('Search users'), { target: { value: '1' } });
    // Matching "1": 01, 10–19, 21 — twelve, so person21 is on the second page.
    requestIntent({ kind: 'show-user', userId: 'u21' });
    await waitFor(() => expect(marked().map((r) => r.getAttribute('data-user'))).toEqual(['person21@acme.test']));
    expect((screen.getByLabelText('Search users') as HTMLInputElement).value).toBe('1');
    expect(screen.getByText('2 / 2')).toBeTruthy();
  });

  it('takes a request made before the view was shown, and ignores an unknown user', async () => {
    requestIntent({ kind: 'show-user', userId: 'u12' });
    renderUsers();
    await waitFor(() => expect(marked().map((r) => r.getAttribute('data-user'))).toEqual(['person12@acme.test']));
    requestIntent({ kind: 'show-user', userId: 'nobody' });
    expect(marked().map((r) => r.getAttribute('data-user'))).toEqual(['person12@acme.test']);
  });
});

describe('folders and groups', () => {
  it('open-folder opens, marks and focuses the card on its page; create-folder focuses the name', async () => {
    render(<FoldersView folders={folders} users={[]} keyed={[]} refresh={() => {}} />);
    requestIntent({ kind: 'open-folder', folderId: 'f17' });
    await waitFor(() => expect(marked()).toHaveLength(1));
    const card = marked()[0];
    expect(card.querySelector('.card-name')!.textContent).toContain('Folder 17');
    expect(card.querySelector('[data-folder="f17"]')).toBeTruthy();
    await waitFor(() => expect(document.activeElement).toBe(card.querySelector('.card-head')));
    requestIntent({ kind: 'create-folder' });
    expect(document.activeElement).toBe(screen.getByLabelText('New folder name'));
  });

  it('open-group opens, marks and focuses the card; create-group focuses the name', async () => {
    render(<GroupsView groups={groups} users={users} refresh={() => {}} />);
    requestIntent({ kind: 'open-group', groupId: 'g2' });
    await waitFor(() => expect(marked()).toHaveLength(1));
    const card = marked()[0];
    expect(card.querySelector('.card-name')!.textContent).toContain('Sales');
    expect(card.querySelector('[data-group="g2"]')).toBeTruthy();
    await waitFor(() => expect(document.activeElement).toBe(card.querySelector('.card-head')));
    requestIntent({ kind: 'create-group' });
    expect(document.activeElement).toBe(screen.getByLabelText('New group name'));
  });
});
