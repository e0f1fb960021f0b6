// @vitest-environment jsdom
import { describe, expect, it, vi } from 'vitest';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/preact';
import { api, folder, notes, setUpViewTests, tenant, user } from '../test-support';
import type { AuditEvent, Folder } from '../../types';
import type { SharedLists } from '../registry';
import { AccessView } from './access-view';
import { accessIndex, folderMembers, personFolders, permissionLines, recoverers } from './access-index';
import { lastUses, readLog, usedItems } from './access-log';
import { EXPORT_SLICE, everyoneRows, rowsCsv, rowsJson, type EveryoneRow } from './access-export';
import { LeaverExposure } from './leaver-exposure';
import { ReviewPanel } from './review-panel';
import { startReview } from './review';

vi.mock('../../api', async () => ({ AdminApi: (await import('../test-support')).api }));
vi.mock('../../shared/toast', async () => ({ notify: (await import('../test-support')).notify }));

setUpViewTests();

const ev = (
  id: string,
  createdAt: string,
  action: string,
  targetName: string,
  detail: string,
  actorEmail = '',
): AuditEvent => ({
  id,
  createdAt,
  actorEmail,
  action,
  targetName,
  detail,
  ip: '',
});

function lists(): SharedLists {
  const folders: Folder[] = [
    folder('f1', 'Finance', ['manager:me', 'write:amy', 'read:bob'], { itemCount: 4 }),
    folder('f2', 'Secret', ['read:me']),
  ];
  return {
    users: [
      user('me', 'me@acme.test', 'root_admin'),
      user('amy', 'amy@acme.test', 'user', {
        escrowedTo: 'me',
        permissions: { folders: { update: true, read: true } },
      }),
      user('bob', 'bob@acme.test', 'user', { escrowedTo: 'me', active: false }),
    ],
    folders,
    groups: [{ id: 'g1', name: 'Money', memberIds: ['amy', 'bob'] }],
    keyedFolders: ['f1'],
    tenants: [tenant('t1', null, 0, { name: 'Acme', recoveryAdminId: 'me' })],
  };
}

describe('the access index', () => {
  it('answers by person and by folder, with key copies, who can add and who can recover', () => {
    const l = lists();
    const index = accessIndex(l);
    expect(accessIndex(l)).toBe(index);
    const uses = lastUses([
      ev('2', '2026-12-02T00:00:00Z', 'secret.copy', 'Finance', 'Bank', 'AMY@acme.test'),
      ev('1', '2026-12-01T00:00:00Z', 'secret.reveal', 'Finance', 'Bank', 'amy@acme.test'),
    ]);
    expect(personFolders(index, 'amy', 'me', uses)).toEqual([
      {
        folderId: 'f1',
        folder: 'Finance',
        role: 'write',
        keyCopy: 'sealed',
        items: 4,
        lastUse: '2026-12-02T00:00:00Z',
        lastAction: 'secret.copy',
      },
    ]);
    expect(personFolders(index, 'me', 'me', uses).map((f) => [f.folder, f.keyCopy])).toEqual([
      ['Finance', 'held here'],
      ['Secret', 'not opened here'],
    ]);
    const members = folderMembers(index, 'f1', 'me');
    expect(members.map((m) => [m.email, m.canAdd, m.recoverableBy])).toEqual([
      ['me@acme.test', true, null],
      ['amy@acme.test', true, 'me@acme.test'],
      ['bob@acme.test', false, 'me@acme.test'],
    ]);
    expect(recoverers(members)).toEqual([{ email: 'me@acme.test', members: 2 }]);
    // The administrator holds no opened copy of Secret, so cannot let anyone in there.
    expect(folderMembers(index, 'f2', 'me')[0].canAdd).toBe(false);
    expect(permissionLines({ folders: { create: true, read: false, update: true }, users: {} })).toEqual([
      'folders: create, update',
    ]);
  });

  it('lists what someone revealed or copied, newest first, once per item', () => {
    const events = [
      ev('3', '2026-12-03T00:00:00Z', 'secret.reveal', 'Old', 'Wiki', 'amy@acme.test'),
      ev('2', '2026-12-02T00:00:00Z', 'secret.copy', 'Finance', 'Bank', 'amy@acme.test'),
      ev('1', '2026-12-01T00:00:00Z', 'secret.reveal', 'Finance', 'Bank', 'amy@acme.test'),
      ev('0', '2026-12-04T00:00:00Z', 'secret.reveal', 'Finance', 'Tax', 'bob@acme.test'),
    ];
    expect(usedItems(events, 'amy@acme.test', new Set(['Finance']))).toEqual([
      {
        folder: 'Old',
        item: 'Wiki',
        stillMember: false,
        lastAt: '2026-12-03T00:00:00Z',
        lastAction: 'secret.reveal',
        times: 1,
      },
      {
        folder: 'Finance',
        item: 'Bank',
        stillMember: true,
        lastAt: '2026-12-02T00:00:00Z',
        lastAction: 'secret.copy',
        times: 2,
      },
    ]);
  });

  it('reads the log by action in bounded pages, merged newest first', async () => {
    const page = (n: number, from: number) =>
      Array.from({ length: n }, (_, i) =>
        ev(`x${from + i}`, new Date(Date.UTC(2026, 0, 1) - (from + i) * 1000).toISOString(), 'a', 'F', ''),
      );
    const asked: string[] = [];
    const listAudit = (q: string) => {
      asked.push(q);
      const p = new URLSearchParams(q.slice(1));
      if (p.get('action') === 'a') return Promise.resolve(p.get('before') ? page(2, 500) : page(500, 0));
      return Promise.resolve([ev('b', '2025-12-31T23:59:58.500Z', 'b', 'F', '')]);
    };
    const read = await readLog(listAudit, ['a', 'b'], 5);
    expect(read.capped).toBe(false);
    expect(read.events.map((e) => e.id).slice(0, 4)).toEqual(['x0', 'x1', 'b', 'x2']);
    expect(read.events).toHaveLength(503);
    expect(asked.filter((q) => q.includes('before='))).toHaveLength(1);
    await expect(readLog(() => Promise.resolve({}), ['a'])).rejects.toThrow('unexpected answer from list_audit');
    // A full page with a bound of one page: the rest is not read, and the answer says so.
    expect((await readLog(() => Promise.resolve(page(500, 0)), ['a'], 1)).capped).toBe(true);
    expect(asked[0]).toBe('?action=a&limit=500');
  });

  it('writes JSON with what it is about and one object per row', () => {
    const columns = [
      { header: 'a', value: (r: number) => r },
      { header: 'b', value: (r: number) => (r > 1 ? 'x"y' : null) },
    ];
    const now = new Date('2027-01-04T00:00:00Z');
    expect(JSON.parse(rowsJson({ folder: 'F' }, columns, [1, 2], now))).toEqual({
      subject: { folder: 'F' },
      exportedAt: '2027-01-04T00:00:00.000Z',
      rows: [
        { a: 1, b: null },
        { a: 2, b: 'x"y' },
      ],
    });
    expect(JSON.parse(rowsJson({}, columns, [], now)).rows).toEqual([]);
  });

  it('writes CSV with every field quoted and formulas defused', () => {
    expect(rowsCsv([{ header: 'a', value: (r: string) => r }], ['=1+1', 'x"y'])).toBe('"a"\r\n"\'=1+1"\r\n"x""y"\r\n');
  });
});

describe('the organisation-wide export', () => {
  it('builds its rows a slice at a time, yielding and telling its progress between slices, and stops when cancelled', async () => {
    const people = Array.from({ length: EXPORT_SLICE * 2 + 5 }, (_, i) => i);
    const row = (i: number): EveryoneRow => ({
      person: `p${i}`,
      userId: `u${i}`,
      role: 'user',
      active: true,
      folder: null,
      folderRole: null,
      keyCopy: null,
      lastUse: null,
    });
    const seen: string[] = [];
    const rows = await everyoneRows(
      people,
      (i) => [row(i)],
      (done, total) => seen.push(`${done}/${total}`),
      new AbortController().signal,
      async () => {
        seen.push('yield');
      },
    );
    expect(rows).toHaveLength(people.length);
    expect(seen).toEqual(['2000/4005', 'yield', '4000/4005', 'yield', '4005/4005', 'yield']);
    const controller = new AbortController();
    await expect(
      everyoneRows(
        people,
        (i) => [row(i)],
        () => controller.abort(),
        controller.signal,
        () => Promise.resolve(),
      ),
    ).rejects.toThrow('export cancelled');
  });
});

describe('LeaverExposure', () => {
  it.each([
    ['while the log is read', null, 'reading the log…'],
    ['when the log could not be read', 'unreadable' as const, 'the log could not be read'],
    ['when they used nothing', [], 'the log shows no reveal or copy by them'],
  ])('says so %s', (_name, events, text) => {
    render(<LeaverExposure email="amy@acme.test" folders={[]} events={events} />);
    expect(screen.getByText(text)).toBeTruthy();
  });

  it('lists what to rotate and the folders whose key they held', () => {
    const events = [ev('1', '2026-12-01T00:00:00Z', 'secret.copy', 'Finance', 'Bank', 'amy@acme.test')];
    render(<LeaverExposure email="amy@acme.test" folders={['Finance', 'HR']} events={events} />);
    const list = screen.getByRole('list', { name: 'Items amy@acme.test revealed or copied' });
    expect(list.textContent).toBe('“Bank” in “Finance” copied 2026-12-01 00:00:00');
    expect(screen.getByText(/They hold the key of 2 folders \(Finance, HR\)/).textContent).toContain(
      're-keying a folder is a server change',
    );
    expect(screen.getByRole('button', { name: 'Export rotate amy@acme.test as CSV' })).toBeTruthy();
  });
});

describe('AccessView', () => {
  it('shows a person, then a folder and who was a member at a chosen time', async () => {
    api.listUserDevices.mockResolvedValue([
      { id: 'd1', name: 'Amy phone', approved: true },
      { id: 'd2', name: 'Amy laptop', approved: false },
    ]);
    api.listAudit.mockImplementation((q: string) => {
      const action = new URLSearchParams(q.slice(1)).get('action');
      if (action === 'folder.member.add')
        return Promise.resolve([ev('a', '2026-12-10T00:00:00Z', action, 'Finance', 'amy@acme.test as write')]);
      if (action === 'secret.reveal')
        return Promise.resolve([ev('r', '2026-12-11T00:00:00Z', action, 'Finance', 'Bank', 'amy@acme.test')]);
      return Promise.resolve([]);
    });
    render(<AccessView lists={lists()} activeTenant="t1" selfId="me" selfEmail="me@acme.test" refresh={() => {}} />);
    fireEvent.input(screen.getByLabelText('Find a person'), { target: { value: 'amy' } });
    fireEvent.click(screen.getByRole('button', { name: 'amy@acme.test' }));
    const detail = document.querySelector('[data-person="amy@acme.test"]') as HTMLElement;
    expect(within(detail).getByText('Money')).toBeTruthy();
    expect(within(detail).getByText('folders: read, update')).toBeTruthy();
    await waitFor(() => expect(within(detail).getByText(/1 approved, 1 waiting/)).toBeTruthy());
    await waitFor(() => expect(within(detail).getByText('Bank')).toBeTruthy());
    // The folder's last use and the item to rotate.
    expect(within(detail).getAllByText('2026-12-11 00:00:00 revealed')).toHaveLength(2);

    fireEvent.click(screen.getByRole('button', { name: 'By folder' }));
    fireEvent.input(screen.getByLabelText('Find a folder'), { target: { value: 'fin' } });
    fireEvent.click(screen.getByRole('button', { name: 'Finance' }));
    const folder = document.querySelector('[data-folder="Finance"]') as HTMLElement;
    expect(within(folder).getByText('me@acme.test (2 members)')).toBeTruthy();
    fireEvent.input(within(folder).getByLabelText('As of (UTC)'), { target: { value: '2026-12-01T00:00' } });
    await waitFor(() => expect(within(folder).getByRole('button', { name: 'Show members then' })).toBeTruthy());
    fireEvent.click(within(folder).getByRole('button', { name: 'Show members then' }));
    const answer = folder.querySelector('.access-asof-answer') as HTMLElement;
    expect(within(answer).getByText('2 members at 2026-12-01 00:00:00 UTC')).toBeTruthy();
    expect(within(answer).queryByText('amy@acme.test')).toBeNull();
    expect(within(answer).getByText(/reach back to 2026-12-10 00:00:00 UTC/)).toBeTruthy();
  });
});

describe('ReviewPanel', () => {
  const panel = (l: SharedLists) => (
    <ReviewPanel
      tenant={l.tenants[0]}
      folders={l.folders}
      users={l.users}
      selfEmail="me@acme.test"
      refresh={() => {}}
    />
  );

  it('picks up a saved review and keeps each decision at once', async () => {
    const l = lists();
    const saved = startReview(
      l.tenants[0],
      l.folders,
      l.users,
      { kind: 'organisation', folderIds: [] },
      'me',
      new Date(),
      'r-1',
    );
    api.loadAccessReview.mockResolvedValue(JSON.parse(JSON.stringify(saved)));
    render(panel(l));
    const decision = await screen.findByLabelText('Decision for bob@acme.test in Finance');
    fireEvent.change(decision, { target: { value: 'remove' } });
    await waitFor(() => expect(api.saveAccessReview).toHaveBeenCalledTimes(1));
    const kept = api.saveAccessReview.mock.calls[0][0];
    expect(kept.items.find((i: { key: string }) => i.key === 'f1/bob')).toMatchObject({
      decision: 'remove',
      decidedBy: 'me@acme.test',
    });
    expect(document.querySelector('[data-progress]')?.textContent).toMatch(/^1 of 5 decided/);
  });

  it('continues a review a first reviewer exported, and refuses one of another organisation', async () => {
    const l = lists();
    const first = startReview(
      l.tenants[0],
      l.folders,
      l.users,
      { kind: 'organisation', folderIds: [] },
      'amy',
      new Date(),
      'r-9',
    );
    const other = { ...first, organisation: 't2', organisationName: 'Elsewhere' };
    render(panel(l));
    const input = (await screen.findByLabelText(/Or continue one a first reviewer exported/)) as HTMLInputElement;
    const pick = (text: string, name: string) =>
      fireEvent.change(input, { target: { files: [new File([text], name, { type: 'application/json' })] } });
    pick('{"not', 'broken.json');
    await waitFor(() => expect(notes).toContainEqual(['broken.json is not JSON', 'error']));
    pick(JSON.stringify(other), 'other.json');
    await waitFor(() => expect(notes).toContainEqual(['other.json is a review of Elsewhere, not of Acme', 'error']));
    expect(api.saveAccessReview).not.toHaveBeenCalled();
    pick(JSON.stringify(first), 'r-9.json');
    await screen.findByLabelText('Decision for bob@acme.test in Finance');
    expect(api.saveAccessReview.mock.calls[0][0].id).toBe('r-9');
  });

  it('names a saved review it cannot read and offers to discard it', async () => {
    api.loadAccessReview.mockResolvedValue({ format: 'quillet-access-review/1', id: 'r', items: [] });
    render(panel(lists()));
    expect(await screen.findByText('the saved review is incomplete')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Discard the saved review' }));
    fireEvent.click(screen.getByRole('button', { name: 'Discard it' }));
    await waitFor(() => expect(api.discardAccessReview).toHaveBeenCalledTimes(1));
    expect(await screen.findByRole('button', { name: 'Start review' })).toBeTruthy();
  });
});
