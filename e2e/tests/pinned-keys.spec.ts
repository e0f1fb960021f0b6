// A member's sharing key that the server swaps after the console first saw it: marked in the
// Users view, refused when sharing, and used only after the administrator accepts it.
import type { Page } from '@playwright/test';
import { openTab, signIn, waitForRefresh, type Servers } from '../support/servers';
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

interface Rotated {
  userId: string;
  publicKey: string;
  privateKey: string;
}

/**
 * Signs in (which pins Maya's key from the first list), has the dev server swap her with `route`,
 * and refreshes the console. Answers the sign-in's problems, her fixture, Marketing and the swap.
 */
async function swapMaya<T extends Rotated>(page: Page, servers: Servers, route: string) {
  const problems = await signIn(page, servers);
  const maya = servers.fixtures.users.find((u) => u.email === 'maya.cohen@acme.test')!;
  const folder = servers.fixtures.folders.find((f) => f.name === 'Marketing')!;
  const pins = await servers.ipc<Record<string, { fingerprint: string }>>('pinned_keys');
  expect(pins[maya.id].fingerprint).toBe(fingerprintOf(maya.publicKey));
  const answer = await fetch(`${servers.devUrl}/api/v1/dev/users/${maya.email}/${route}`, { method: 'POST' });
  expect(answer.status).toBe(200);
  const swapped = (await answer.json()) as T;
  await page.getByRole('button', { name: 'Refresh', exact: true }).click();
  await waitForRefresh(page);
  return { problems, maya, folder, swapped };
}

test('a rotated sharing key is marked, refused, and shared with only after accepting it', async ({
  page,
  servers,
  dbPath,
}) => {
  // The console pinned her key when it loaded the user list; the server now swaps it.
  const { problems, maya, folder, swapped: rotated } = await swapMaya(page, servers, 'rotate-sharing-key');

  // Users: the badge with both fingerprints, and the search finds every changed account.
  await openTab(page, 'Users');
  await page.getByLabel('Search users').fill('key changed');
  const rows = page.locator('tbody tr[data-user]');
  await expect(rows).toHaveCount(1);
  await expect(rows.first()).toHaveAttribute('data-user', maya.email);
  const badge = rows.first().locator('[data-key-changed]');
  await expect(badge).toHaveAttribute('data-key-changed', fingerprintOf(rotated.publicKey));
  await expect(badge).toHaveAttribute('title', new RegExp(fingerprintOf(maya.publicKey)));

  // Sharing to the new key without accepting it is refused and sends nothing.
  await expect(
    servers.ipc('set_member', {
      folderId: folder.id,
      grant: { userId: maya.id, role: 'read', existing: false, publicKey: rotated.publicKey, email: maya.email },
    }),
  ).rejects.toThrow(/^the sharing key of maya\.cohen@acme\.test changed on the server since \d{4}-\d\d-\d\d; confirm/);
  expect(
    storedText(
      dbPath,
      `SELECT COUNT(*) FROM folder_members WHERE user_id = ${sqlId(maya.id)} AND folder_id = ${sqlId(folder.id)}`,
    ),
  ).toBe('0');

  // The member picker marks her and asks first; accepting pins the new key and shares.
  await openTab(page, 'Shared folders');
  const marketing = card(page, 'Marketing');
  await marketing.locator('.card-head').click();
  await marketing.getByPlaceholder(/Add a member as/).fill('maya');
  const option = marketing.getByRole('option', { name: /maya\.cohen@acme\.test/ });
  await expect(option).toContainText('Key changed');
  await option.click();
  const dialog = page.getByRole('dialog', { name: 'Sharing key changed' });
  await expect(dialog.locator('[data-pinned-fingerprint]')).toHaveText(fingerprintOf(maya.publicKey));
  await expect(dialog.locator('[data-listed-fingerprint]')).toHaveText(fingerprintOf(rotated.publicKey));
  await dialog.getByRole('button', { name: 'Accept the new key' }).click();
  await expectToast(page, 'Granted maya.cohen@acme.test read access');

  const sealed = storedText(
    dbPath,
    `SELECT wrapped_folder_key FROM folder_members WHERE folder_id = ${sqlId(folder.id)} AND user_id = ${sqlId(maya.id)}`,
  );
  expect(await openSealed(sealed, rotated.publicKey, rotated.privateKey)).toBe(folder.folderKey);
  expect(viewProblems(problems)).toEqual([]);
});

test('an account re-created under a new id is a changed key of that person, refused until accepted', async ({
  page,
  servers,
  dbPath,
}) => {
  // Pinned from the first list; the server then hands her e-mail to a new account and key.
  const {
    problems,
    maya,
    folder,
    swapped: recreated,
  } = await swapMaya<Rotated & { previousUserId: string }>(page, servers, 'recreate');
  expect(recreated.previousUserId).toBe(maya.id);
  expect(recreated.userId).not.toBe(maya.id);

  // The new id was never pinned, yet the person was: marked as a changed key.
  await openTab(page, 'Users');
  await page.getByLabel('Search users').fill('key changed');
  const rows = page.locator('tbody tr[data-user]');
  await expect(rows).toHaveCount(1);
  await expect(rows.first()).toHaveAttribute('data-user', maya.email);
  await expect(rows.first().locator('[data-key-changed]')).toHaveAttribute(
    'data-key-changed',
    fingerprintOf(recreated.publicKey),
  );
  const after = await servers.ipc<Record<string, unknown>>('pinned_keys');
  expect(after[recreated.userId]).toBeUndefined();

  // Sharing with the new account is refused and sends nothing, until the key is accepted.
  const grant = {
    userId: recreated.userId,
    role: 'read',
    existing: false,
    publicKey: recreated.publicKey,
    email: maya.email,
  };
  await expect(servers.ipc('set_member', { folderId: folder.id, grant })).rejects.toThrow(
    /^the sharing key of maya\.cohen@acme\.test changed on the server since \d{4}-\d\d-\d\d; confirm/,
  );
  const members = () =>
    storedText(
      dbPath,
      `SELECT COUNT(*) FROM folder_members WHERE user_id = ${sqlId(recreated.userId)} AND folder_id = ${sqlId(folder.id)}`,
    );
  expect(members()).toBe('0');

  await rows.first().locator('[data-key-changed]').click();
  const dialog = page.getByRole('dialog', { name: 'Sharing key changed' });
  await expect(dialog.locator('[data-listed-fingerprint]')).toHaveText(fingerprintOf(recreated.publicKey));
  await dialog.getByRole('button', { name: 'Accept the new key' }).click();
  await expectToast(page, 'The new key of maya.cohen@acme.test is trusted from now on');
  await servers.ipc('set_member', { folderId: folder.id, grant });
  const sealed = storedText(
    dbPath,
    `SELECT wrapped_folder_key FROM folder_members WHERE folder_id = ${sqlId(folder.id)} AND user_id = ${sqlId(recreated.userId)}`,
  );
  expect(await openSealed(sealed, recreated.publicKey, recreated.privateKey)).toBe(folder.folderKey);
  expect(viewProblems(problems)).toEqual([]);
});
