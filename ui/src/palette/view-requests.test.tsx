// @vitest-environment jsdom
// The views take the palette's requests: the Users row, the folder and group cards, the create fields.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/preact';
import type { VNode } from 'preact';
import { act } from 'preact/test-utils';
import { clearPendingIntent, requestIntent, type Intent } from '../shared/intents';
import type { Folder, Group, User } from '../types';
import { setUpViewTests, user } from '../views/test-support';

vi.mock('../api', async () => ({ AdminApi: (await import('../views/test-support')).api }));
vi.mock('../shared/toast', async () => ({ notify: (await import('../views/test-support')).notify }));

import { FoldersView } from '../views/folders/folders-view';
import { GroupsView } from '../views/groups/groups-view';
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
  // Each row: the filter typed first, the user asked for, then the filter and the page shown.
  it.each([
    ['clears a filter that hides the user, turns to their page', 'person0', 'u23', '', '3 / 3'],
    // Matching "1": 01, 10–19, 21 — twelve, so person21 is on the second page.
    ['keeps a filter that shows the user and turns to their page within it', '1', 'u21', '1', '2 / 2'],
  ])('%s, marks and focuses the row', async (_, filter, userId, search, page) => {
    renderUsers();
    fireEvent.input(screen.getByLabelText('Search users'), { target: { value: filter } });
    requestIntent({ kind: 'show-user', userId });
    await waitFor(() => expect(marked()).toHaveLength(1));
    const row = marked()[0];
    expect(row.getAttribute('data-user')).toBe(users.find((u) => u.id === userId)!.email);
    expect(row.classList.contains('row-highlight')).toBe(true);
    expect((screen.getByLabelText('Search users') as HTMLInputElement).value).toBe(search);
    expect(screen.getByText(page)).toBeTruthy();
    await waitFor(() => expect(document.activeElement).toBe(row));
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
  const cases: { kind: string; view: () => VNode; open: Intent; name: string; mark: string; create: Intent }[] = [
    {
      kind: 'folder',
      view: () => <FoldersView folders={folders} users={[]} keyed={[]} refresh={() => {}} />,
      open: { kind: 'open-folder', folderId: 'f17' },
      name: 'Folder 17',
      mark: '[data-folder="f17"]',
      create: { kind: 'create-folder' },
    },
    {
      kind: 'group',
      view: () => <GroupsView groups={groups} users={users} refresh={() => {}} />,
      open: { kind: 'open-group', groupId: 'g2' },
      name: 'Sales',
      mark: '[data-group="g2"]',
      create: { kind: 'create-group' },
    },
  ];
  for (const { kind, view, open, name, mark, create } of cases) {
    it(`open-${kind} opens, marks and focuses the card on its page; create-${kind} focuses the name`, async () => {
      render(view());
      requestIntent(open);
      await waitFor(() => expect(marked()).toHaveLength(1));
      const card = marked()[0];
      expect(card.querySelector('.card-name')!.textContent).toContain(name);
      expect(card.querySelector(mark)).toBeTruthy();
      await waitFor(() => expect(document.activeElement).toBe(card.querySelector('.card-head')));
      requestIntent(create);
      expect(document.activeElement).toBe(screen.getByLabelText(`New ${kind} name`));
    });
  }
});
