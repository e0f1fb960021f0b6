// Offboarding against the dev server's demo: Lena of Acme Berlin manages two folders alone (one
// whose key the demo administrator does not hold), is in a group, has a device waiting and is an
// administrator.
import { readFileSync } from 'node:fs';
import type { Download, Page } from '@playwright/test';
import { artifactPath, openTab, signIn, waitForRefresh } from '../support/servers';
import { expect, fingerprintOf, openSealed, sqlId, storedText, test, viewProblems } from './views-support';
import type { FolderRecord, GroupRecord, UserRecord } from '../support/records';
import { openRowMenu } from '../support/row-menu';

const LENA = 'lena.fuchs@berlin.acme.test';
const WRITES = new Set(['set_member', 'remove_member', 'set_group_member', 'set_user_role', 'set_user_active']);

interface Call {
  name: string;
  args: Record<string, unknown>;
}

/** Every command the page sends, in the order it sent them. */
function recordCalls(page: Page): Call[] {
  const calls: Call[] = [];
  page.on('request', (req) => {
    const m = /\/ipc\/([a-z_]+)$/.exec(new URL(req.url()).pathname);
    if (m) calls.push({ name: m[1], args: JSON.parse(req.postData() ?? '{}') as Record<string, unknown> });
  });
  return calls;
}

async function toBerlin(page: Page): Promise<void> {
  await page.keyboard.press('Control+k');
  await expect(page.getByRole('dialog', { name: 'Go to…' }).getByRole('combobox')).toBeFocused();
  await page.keyboard.type('acme berlin');
  await page.keyboard.press('Enter');
  await expect(page.locator('#tenant-picker option:checked')).toHaveText(/Acme Berlin/);
  await waitForRefresh(page);
}

async function lists(servers: { ipc: <T>(name: string, args?: Record<string, unknown>) => Promise<T> }) {
  const [folders, users, groups] = await Promise.all([
    servers.ipc<FolderRecord[]>('list_shared_folders'),
    servers.ipc<UserRecord[]>('list_users'),
    servers.ipc<GroupRecord[]>('list_groups'),
  ]);
  const folder = (name: string) => folders.find((f) => f.name === name)!;
  const user = (email: string) => users.find((u) => u.email === email)!;
  return { folders, users, groups, folder, user };
}

test('offboarding by keyboard alone: successor sealed in, every step in order, record kept', async ({
  page,
  servers,
  dbPath,
}) => {
  const problems = await signIn(page, servers);
  await toBerlin(page);
  const before = await lists(servers);
  const lena = before.user(LENA);
  const tobias = before.user('tobias.wolf@berlin.acme.test');
  const contracts = before.folder('Berlin Contracts');
  const board = before.folder('Berlin Board');
  const team = before.groups.find((g) => g.name === 'Berlin office team')!;
  const calls = recordCalls(page);

  // The palette's action opens the Users view with a picker for the person.
  await page.keyboard.press('Control+k');
  await expect(page.getByRole('dialog', { name: 'Go to…' }).getByRole('combobox')).toBeFocused();
  await page.keyboard.type('offboard');
  await page.keyboard.press('Enter');
  const dialog = page.getByRole('dialog');
  await expect(dialog.getByRole('heading', { name: 'Offboard someone' })).toBeVisible();
  await expect(dialog.getByLabel('Person to offboard')).toBeFocused();
  await page.keyboard.type('lena');
  await expect(dialog.getByRole('option', { name: LENA })).toBeVisible();
  await page.keyboard.press('Enter');

  // The plan from fresh lists.
  await expect(dialog.getByRole('heading', { name: `Offboard ${LENA}` })).toBeVisible();
  const person = dialog.getByRole('region', { name: `Plan for ${LENA}` });
  await expect(person.getByRole('list', { name: `Folders of ${LENA}` }).getByRole('listitem')).toHaveText([
    /“Berlin Contracts” as manager\s+only manager/,
    /“Berlin Board” as manager\s+only manager/,
  ]);
  await expect(person).toContainText('“Berlin office team”');
  await expect(person).toContainText("Lena's Surface");
  await expect(person).toContainText('Admin → User');
  await expect(dialog.getByText('This console does not hold the key of “Berlin Board”')).toContainText(
    'Members who hold it and could add one: berlin.admin@berlin.acme.test.',
  );

  // The first decision has the focus: the signed-in administrator is offered first.
  const contractsPick = dialog.getByLabel('Successor for Berlin Contracts');
  await expect(contractsPick).toBeFocused();
  await expect(contractsPick.locator('option').first()).toHaveText('admin@acme.test (member: promote to manager)');
  await page.keyboard.type('tobias');
  await expect(contractsPick).toHaveValue(tobias.id);
  await expect(dialog.locator('[data-folder="Berlin Contracts"]')).toContainText(fingerprintOf(tobias.publicKey!));

  // Berlin Board: no key here, so leaving it needs its own confirmation before the run can start.
  const start = dialog.getByRole('button', { name: /^Start offboarding/ });
  await expect(start).toBeDisabled();
  await page.keyboard.press('Tab');
  await expect(dialog.getByLabel('Successor for Berlin Board')).toBeFocused();
  await expect(dialog.getByLabel('Successor for Berlin Board')).toHaveValue('');
  await page.keyboard.press('Tab');
  const confirm = dialog.getByLabel('Leave “Berlin Board” without a manager');
  await expect(confirm).toBeFocused();
  await page.keyboard.press('Space');
  await expect(confirm).toBeChecked();
  await expect(start).toHaveText('Start offboarding (6 steps)');
  await expect(dialog.getByRole('region', { name: 'Steps' }).getByRole('listitem')).toHaveText([
    `Add tobias.wolf@berlin.acme.test to “Berlin Contracts” as manager, with the folder key sealed to them`,
    `Remove ${LENA} from “Berlin Contracts”`,
    `Remove ${LENA} from “Berlin Board”`,
    `Remove ${LENA} from the group “Berlin office team”`,
    `Take away ${LENA}'s Admin role`,
    `Suspend ${LENA}`,
  ]);
  // Tall enough for the whole plan, steps included.
  await page.setViewportSize({ width: 1450, height: 1400 });
  await page.screenshot({ path: artifactPath('offboarding-plan.png') });
  await page.setViewportSize({ width: 1450, height: 820 });
  await page.keyboard.press('Tab');
  await page.keyboard.press('Tab');
  await expect(start).toBeFocused();
  const firstWrite = calls.length;
  await page.keyboard.press('Enter');

  const results = dialog.getByRole('list', { name: 'Step results' });
  await expect(dialog.getByText('All 6 steps done')).toBeVisible();
  await expect(results.locator('li[data-state="done"]')).toHaveCount(6);
  await page.screenshot({ path: artifactPath('offboarding-done.png') });

  // The fresh reads came before any change, then exactly these changes, in this order.
  const reads = calls.slice(0, firstWrite).map((c) => c.name);
  expect(reads).toEqual(expect.arrayContaining(['list_shared_folders', 'keyed_folders', 'list_groups']));
  expect(calls.slice(0, firstWrite).filter((c) => c.name === 'list_user_devices')).toEqual([
    { name: 'list_user_devices', args: { userId: lena.id } },
  ]);
  expect(calls.slice(firstWrite).filter((c) => WRITES.has(c.name))).toEqual([
    {
      name: 'set_member',
      args: {
        folderId: contracts.id,
        grant: {
          userId: tobias.id,
          role: 'manager',
          existing: false,
          publicKey: tobias.publicKey,
          email: tobias.email,
        },
      },
    },
    { name: 'remove_member', args: { folderId: contracts.id, userId: lena.id } },
    { name: 'remove_member', args: { folderId: board.id, userId: lena.id } },
    { name: 'set_group_member', args: { groupId: team.id, userId: lena.id, member: false } },
    { name: 'set_user_role', args: { userId: lena.id, role: 'user' } },
    { name: 'set_user_active', args: { userId: lena.id, active: false } },
  ]);

  // What the server keeps: every folder has a manager but the confirmed one; Lena is nowhere.
  const after = await lists(servers);
  expect(after.folder('Berlin Contracts').members.map((m) => [m.email, m.role])).toEqual([
    ['admin@acme.test', 'read'],
    ['jana.koch@berlin.acme.test', 'write'],
    ['tobias.wolf@berlin.acme.test', 'manager'],
  ]);
  expect(after.folder('Berlin Board').members.map((m) => [m.email, m.role])).toEqual([
    ['berlin.admin@berlin.acme.test', 'read'],
  ]);
  expect(after.folders.some((f) => f.members.some((m) => m.userId === lena.id))).toBe(false);
  expect(after.groups.some((g) => g.memberIds.includes(lena.id))).toBe(false);
  expect(after.user(LENA)).toMatchObject({ role: 'user', active: false });

  // Tobias opens the folder key the console sealed to him.
  const fixtureTobias = servers.fixtures.users.find((u) => u.email === 'tobias.wolf@berlin.acme.test')!;
  const sealed = storedText(
    dbPath,
    `SELECT wrapped_folder_key FROM folder_members WHERE folder_id = ${sqlId(contracts.id)} AND user_id = ${sqlId(tobias.id)}`,
  );
  const folderKey = servers.fixtures.folders.find((f) => f.id === contracts.id)!.folderKey;
  expect(await openSealed(sealed, fixtureTobias.publicKey, fixtureTobias.privateKey)).toBe(folderKey);

  // The record, still by keyboard: focus sits on "Copy record"; Save as JSON downloads here.
  await expect(dialog.getByRole('button', { name: 'Copy record' })).toBeFocused();
  await page.keyboard.press('Tab');
  await page.keyboard.press('Tab');
  await expect(dialog.getByRole('button', { name: 'Save as JSON' })).toBeFocused();
  const downloaded: Promise<Download> = page.waitForEvent('download');
  await page.keyboard.press('Enter');
  const download = await downloaded;
  expect(download.suggestedFilename()).toMatch(/^offboarding-lena\.fuchs-\d{4}-\d\d-\d\d\.json$/);
  const record = JSON.parse(readFileSync(await download.path(), 'utf8')) as {
    people: { email: string; folders: { name: string; handover: Record<string, unknown> }[] }[];
    steps: { step: string; result: string }[];
  };
  expect(record.people[0].email).toBe(LENA);
  expect(record.people[0].folders[0]).toMatchObject({
    name: 'Berlin Contracts',
    handover: { successor: 'tobias.wolf@berlin.acme.test', fingerprint: fingerprintOf(tobias.publicKey!) },
  });
  expect(record.people[0].folders[1]).toMatchObject({ name: 'Berlin Board', handover: { leftWithoutManager: true } });
  expect(record.steps.map((s) => s.result)).toEqual(Array(6).fill('done'));
  await page.keyboard.press('Escape');
  await expect(dialog).toHaveCount(0);
  expect(viewProblems(problems)).toEqual([]);
});

test('offboarding: a step the server refuses stops the run; planning again offers only what is left', async ({
  page,
  servers,
}) => {
  const problems = await signIn(page, servers);
  await toBerlin(page);
  await openTab(page, 'Users');
  const before = await lists(servers);
  const lena = before.user(LENA);
  const board = before.folder('Berlin Board');
  const berlinAdmin = before.user('berlin.admin@berlin.acme.test');
  const calls = recordCalls(page);

  const menu = await openRowMenu(page.locator(`tr[data-user="${LENA}"]`), LENA);
  await menu.getByRole('menuitem', { name: `Offboard ${LENA}` }).click();
  const dialog = page.getByRole('dialog');
  const start = dialog.getByRole('button', { name: /^Start offboarding/ });
  // Berlin Board goes to the member who holds its key, by promotion; Contracts to the administrator.
  await dialog.getByLabel('Successor for Berlin Board').selectOption(berlinAdmin.id);
  await expect(dialog.getByLabel('Leave “Berlin Board” without a manager')).toHaveCount(0);
  await expect(start).toHaveText('Start offboarding (7 steps)');

  // Once the run is under way, someone else takes Lena out of Berlin Board, so the server
  // refuses that removal. (Before the start it would be caught: the lists are read once more.)
  let release!: () => void;
  const gate = new Promise<void>((resolve) => (release = resolve));
  let held = false;
  await page.route('**/ipc/remove_member', async (route) => {
    if (!held) {
      held = true;
      await gate;
    }
    await route.continue();
  });
  const firstWrite = calls.length;
  await start.click();
  await expect.poll(() => held).toBe(true);
  await servers.ipc('remove_member', { folderId: board.id, userId: lena.id });
  release();
  await expect(dialog.getByText('Stopped at step 4 of 7: 3 done, 4 left')).toBeVisible();
  const results = dialog.getByRole('list', { name: 'Step results' }).getByRole('listitem');
  await expect(results.nth(3)).toHaveAttribute('data-state', 'failed');
  await expect(results.nth(3)).toContainText('not a member of this folder');
  await expect(dialog.locator('li[data-state="not-run"]')).toHaveCount(3);
  await waitForRefresh(page);
  expect(
    calls
      .slice(firstWrite)
      .filter((c) => WRITES.has(c.name))
      .map((c) => c.name),
  ).toEqual(['set_member', 'set_member', 'remove_member', 'remove_member']);
  const mid = await lists(servers);
  expect(mid.user(LENA)).toMatchObject({ role: 'admin', active: true });
  expect(mid.groups.find((g) => g.name === 'Berlin office team')!.memberIds).toContain(lena.id);

  // Planning again reads afresh: the hand-overs and folders are done, the rest is offered.
  const again = calls.length;
  await dialog.getByRole('button', { name: 'Plan again' }).click();
  await expect(start).toHaveText('Start offboarding (3 steps)');
  await expect(dialog.getByRole('region', { name: 'Successors' })).toHaveCount(0);
  await expect(dialog.getByRole('region', { name: 'Steps' }).getByRole('listitem')).toHaveText([
    `Remove ${LENA} from the group “Berlin office team”`,
    `Take away ${LENA}'s Admin role`,
    `Suspend ${LENA}`,
  ]);
  await start.click();
  await expect(dialog.getByText('All 3 steps done')).toBeVisible();
  expect(
    calls
      .slice(again)
      .filter((c) => WRITES.has(c.name))
      .map((c) => c.name),
  ).toEqual(['set_group_member', 'set_user_role', 'set_user_active']);
  const after = await lists(servers);
  expect(after.folder('Berlin Board').members).toEqual([
    { userId: berlinAdmin.id, email: 'berlin.admin@berlin.acme.test', role: 'manager' },
  ]);
  expect(after.folder('Berlin Contracts').members.find((m) => m.email === 'admin@acme.test')?.role).toBe('manager');
  expect(after.user(LENA)).toMatchObject({ role: 'user', active: false });
  await dialog.getByRole('button', { name: 'Close', exact: true }).and(page.locator('.btn')).click();

  // The bulk bar offers the same for a selection; with Lena done, only Jana's part is planned.
  await page.getByLabel(`Select ${LENA}`).check();
  await page.getByLabel('Select jana.koch@berlin.acme.test').check();
  await page.getByRole('region', { name: 'Bulk actions' }).getByRole('button', { name: 'Offboard…' }).click();
  await expect(dialog.getByRole('heading', { name: 'Offboard 2 accounts' })).toBeVisible();
  await expect(dialog.getByRole('region', { name: 'Steps' }).getByRole('listitem')).toHaveText([
    'Remove jana.koch@berlin.acme.test from “Berlin Office”',
    'Remove jana.koch@berlin.acme.test from “Berlin Contracts”',
    'Remove jana.koch@berlin.acme.test from the group “Berlin office team”',
    'Suspend jana.koch@berlin.acme.test',
  ]);
  await dialog.getByRole('button', { name: 'Cancel' }).click();
  expect(viewProblems(problems)).toEqual([]);
});
