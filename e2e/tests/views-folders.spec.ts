import { artifactPath, signIn } from '../support/servers';
import {
  card,
  expect,
  expectToast,
  fingerprintOf,
  openSealed,
  sqlId,
  storedText,
  test,
  viewProblems,
} from './views-support';
import type { FolderRecord } from '../support/records';

test('shared folders: create, add a member whose sealed key opens, change role, revoke, delete', async ({
  page,
  servers,
  dbPath,
}) => {
  const problems = await signIn(page, servers, { tab: 'Shared folders' });
  await expect(page.getByRole('heading', { name: 'Shared folders' })).toBeVisible();
  await expect(card(page, 'Engineering')).toBeVisible();
  await page.screenshot({ path: artifactPath('view-folders.png'), fullPage: true });
  const folders = () => servers.ipc<FolderRecord[]>('list_shared_folders');

  // Create: Enter in the name field works like the button.
  const name = page.getByPlaceholder('New folder name');
  await name.fill('   ');
  await expect(page.getByRole('button', { name: 'Create', exact: true })).toBeDisabled();
  await name.fill('  Views test  ');
  await name.press('Enter');
  await expectToast(page, 'Created Views test');
  await expect(name).toHaveValue('');
  // The demo has more folders than a page holds: the search brings the new one up.
  const folderSearch = page.getByLabel('Search folders');
  await folderSearch.fill('Views test');
  await expect(card(page, 'Views test')).toContainText('0 items');
  await expect(card(page, 'Views test')).toContainText('1 member');
  await folderSearch.fill('');

  // Add Maya to Marketing as "write": the key the server keeps for her opens to the folder key.
  const marketing = card(page, 'Marketing');
  await expect(marketing).toContainText('1 item');
  await marketing.locator('.card-head').click();
  await marketing.getByLabel('Role for new members').selectOption('write');
  const picker = marketing.getByPlaceholder('Add a member as “write” — search by email…');
  await picker.fill('maya');
  const maya = servers.fixtures.users.find((u) => u.email === 'maya.cohen@acme.test')!;
  // The key her grant is sealed to, by its fingerprint.
  await expect(marketing.getByRole('option', { name: 'maya.cohen@acme.test' })).toContainText(
    fingerprintOf(maya.publicKey),
  );
  await marketing.getByRole('option', { name: 'maya.cohen@acme.test' }).click();
  await expectToast(page, 'Granted maya.cohen@acme.test write access');
  await expect(marketing.getByRole('cell', { name: 'maya.cohen@acme.test' })).toBeVisible();
  // The chosen role stays for the next add.
  await expect(marketing.getByLabel('Role for new members')).toHaveValue('write');

  const fixtureFolder = servers.fixtures.folders.find((f) => f.name === 'Marketing')!;
  const sealed = storedText(
    dbPath,
    `SELECT wrapped_folder_key FROM folder_members WHERE folder_id = ${sqlId(fixtureFolder.id)} AND user_id = ${sqlId(maya.id)}`,
  );
  expect(sealed).not.toBe('');
  expect(await openSealed(sealed, maya.publicKey, maya.privateKey)).toBe(fixtureFolder.folderKey);

  // Change her role, then revoke her.
  await marketing.getByLabel('Role of maya.cohen@acme.test').selectOption('manager');
  await expectToast(page, 'maya.cohen@acme.test is now manager');
  await expect
    .poll(
      async () =>
        (await folders()).find((f) => f.name === 'Marketing')?.members.find((m) => m.email === 'maya.cohen@acme.test')
          ?.role,
    )
    .toBe('manager');
  await marketing
    .getByRole('row', { name: /maya\.cohen@acme\.test/ })
    .getByRole('button', { name: 'Revoke' })
    .click();
  await expectToast(page, 'Removed maya.cohen@acme.test');
  await expect(marketing.getByRole('cell', { name: 'maya.cohen@acme.test' })).toHaveCount(0);
  await expect(marketing).toContainText(
    '3 users have never signed in, so they have no sharing key yet and cannot be added:',
  );

  // Delete with a confirmation.
  await folderSearch.fill('Views test');
  const created = card(page, 'Views test');
  await created.locator('.card-head').click();
  await created.getByRole('button', { name: 'Delete folder' }).click();
  await expect(created).toContainText('Delete “Views test” and all 0 items for every member?');
  await created.getByRole('button', { name: 'Cancel' }).click();
  await created.getByRole('button', { name: 'Delete folder' }).click();
  await created.getByRole('button', { name: 'Delete permanently' }).click();
  await expectToast(page, 'Deleted Views test');
  await expect(card(page, 'Views test')).toHaveCount(0);
  expect((await folders()).some((f) => f.name === 'Views test')).toBe(false);
  await folderSearch.fill('');

  // The folder without the key: badge, notice and a disabled add row; roles still change.
  const executive = card(page, 'Executive');
  await expect(executive.locator('.card-head')).toContainText('no key');
  await executive.locator('.card-head').click();
  await expect(executive).toContainText("You don't hold this folder's encryption key");
  await expect(executive.getByPlaceholder("You don't hold this folder's key")).toBeDisabled();
  await expect(executive.getByLabel('Role for new members')).toBeDisabled();
  await executive.getByLabel('Role of it.admin@acme.test').selectOption('write');
  await expectToast(page, 'it.admin@acme.test is now write');
  await page.screenshot({ path: artifactPath('view-folders-open.png'), fullPage: true });

  // Search narrows the cards.
  await page.getByLabel('Search folders').fill('fin');
  await expect(page.locator('.card')).toHaveCount(1);
  await page.getByLabel('Search folders').fill('nothing like this');
  await expect(page.getByText('No folders match “nothing like this”.')).toBeVisible();
  expect(viewProblems(problems)).toEqual([]);
});
