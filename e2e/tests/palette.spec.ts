// The command palette and the single-key shortcuts, by keyboard alone and by mouse, against the
// dev server's demo organisation.
import type { Page } from '@playwright/test';
import { artifactPath, openTab, signIn } from '../support/servers';
import { card, expect, expectToast, test, viewProblems } from './views-support';
import { chooseRowAction } from '../support/row-menu';

const palette = (page: Page) => page.getByRole('dialog', { name: 'Go to…' });
const search = (page: Page) => palette(page).getByRole('combobox');

/** The option the combobox points at. */
async function activeOption(page: Page): Promise<string> {
  const id = await search(page).getAttribute('aria-activedescendant');
  return (await page.locator(`[id="${id}"] .palette-label`).textContent()) ?? '';
}

async function runFromPalette(page: Page, query: string, downs = 0): Promise<void> {
  await page.keyboard.press('Control+k');
  await expect(search(page)).toBeFocused();
  await page.keyboard.type(query);
  for (let i = 0; i < downs; i += 1) await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Enter');
  await expect(palette(page)).toHaveCount(0);
}

test('palette: every kind of entry by keyboard alone, then by mouse', async ({ page, servers }) => {
  const problems = await signIn(page, servers);
  const foldersTab = page.getByRole('tab', { name: 'Shared folders', exact: true });
  await foldersTab.focus();

  // Opens over the console, ranks as one types, and Escape gives focus back.
  await page.keyboard.press('Control+k');
  await expect(palette(page)).toHaveAttribute('aria-modal', 'true');
  await expect(search(page)).toBeFocused();
  await page.keyboard.type('in');
  const options = palette(page).getByRole('option');
  await expect(options.first()).toContainText('Infrastructure');
  await expect(palette(page).getByRole('option', { name: /Finance\s*Folder/ })).toBeVisible();
  await page.screenshot({ path: artifactPath('palette.png') });
  expect(await activeOption(page)).toBe('Infrastructure');
  await page.keyboard.press('ArrowDown');
  const second = await options.nth(1).locator('.palette-label').textContent();
  expect(await activeOption(page)).toBe(second);
  await page.keyboard.press('ArrowUp');
  await page.keyboard.press('ArrowUp');
  expect(await activeOption(page)).toBe(await options.last().locator('.palette-label').textContent());
  await page.keyboard.press('Escape');
  await expect(palette(page)).toHaveCount(0);
  await expect(foldersTab).toBeFocused();

  // A user hidden by the Users filter: the filter clears, the row is shown, marked and focused.
  await openTab(page, 'Users');
  const userSearch = page.getByLabel('Search users');
  await userSearch.fill('alice');
  await expect(page.locator('tr[data-user="noah.fischer@acme.test"]')).toHaveCount(0);
  await runFromPalette(page, 'noah');
  const row = page.locator('tr[data-user="noah.fischer@acme.test"]');
  await expect(row).toHaveAttribute('data-highlighted', 'true');
  await expect(row).toHaveClass(/row-highlight/);
  await expect(row).toBeInViewport();
  await expect(row).toBeFocused();
  await expect(userSearch).toHaveValue('');
  await expect(page.locator('tr[data-highlighted]')).toHaveCount(1);

  // "Engineering" is a folder and a group: the folder comes first, the group one step down.
  await runFromPalette(page, 'engineering');
  await expect(page.getByRole('tab', { name: 'Shared folders' })).toHaveAttribute('aria-selected', 'true');
  const folderCard = card(page, 'Engineering');
  await expect(folderCard).toHaveAttribute('data-highlighted', 'true');
  await expect(folderCard.locator('[data-folder]')).toBeVisible();
  await expect(folderCard.locator('.card-head')).toBeFocused();

  await runFromPalette(page, 'engineering', 1);
  await expect(page.getByRole('tab', { name: 'Groups' })).toHaveAttribute('aria-selected', 'true');
  const groupCard = card(page, 'Engineering');
  await expect(groupCard).toHaveAttribute('data-highlighted', 'true');
  await expect(groupCard.getByPlaceholder('Add a member — search by email…')).toBeVisible();

  // Create folder…: the name field takes the keys, Enter creates.
  await runFromPalette(page, 'create folder');
  const newName = page.getByLabel('New folder name');
  await expect(newName).toBeFocused();
  await page.keyboard.type('Palette folder');
  await page.keyboard.press('Enter');
  await expectToast(page, 'Created Palette folder');
  const stored = await servers.ipc<{ name: string }[]>('list_shared_folders');
  expect(stored.some((f) => f.name === 'Palette folder')).toBe(true);

  await runFromPalette(page, 'create group');
  await expect(page.getByLabel('New group name')).toBeFocused();

  // An organisation: the palette switches to it as the header's picker does.
  const tenants = await servers.ipc<{ id: string; name: string }[]>('list_tenants');
  const labs = tenants.find((t) => t.name === 'Acme Labs')!;
  await runFromPalette(page, 'acme labs');
  await expect(page.locator('#tenant-picker')).toHaveValue(labs.id);
  await expect(page.getByRole('button', { name: 'Refresh', exact: true })).toBeEnabled();

  // By mouse: the header's button, a click on an option.
  await page.getByRole('button', { name: /Go to…/ }).click();
  await expect(search(page)).toBeFocused();
  await search(page).fill('poli');
  await palette(page)
    .getByRole('option', { name: /Policies/ })
    .click();
  await expect(palette(page)).toHaveCount(0);
  await expect(page.getByRole('tab', { name: 'Policies' })).toHaveAttribute('aria-selected', 'true');

  await runFromPalette(page, 'sign out');
  await expect(page.getByRole('button', { name: 'Sign in', exact: true })).toBeVisible();
  // Signed out, the palette's keys do nothing.
  await page.keyboard.press('Control+k');
  await expect(palette(page)).toHaveCount(0);
  expect(viewProblems(problems)).toEqual([]);
});

test('shortcuts: views, search, refresh, help; never while typing or over a dialog', async ({ page, servers }) => {
  let listCalls = 0;
  page.on('request', (r) => {
    if (r.url().endsWith('/ipc/list_users')) listCalls += 1;
  });
  const problems = await signIn(page, servers);
  const selected = (label: string) =>
    expect(page.getByRole('tab', { name: label, exact: true })).toHaveAttribute('aria-selected', 'true');

  for (const [letter, label] of [
    ['u', 'Users'],
    ['t', 'Tenants'],
    ['g', 'Groups'],
    ['i', 'Identity'],
    ['p', 'Policies'],
    ['a', 'Activity'],
    ['f', 'Shared folders'],
  ]) {
    await page.keyboard.press('g');
    await page.keyboard.press(letter);
    await selected(label);
  }

  // "/" puts the caret in the view's search; what follows is typed, not read as shortcuts.
  await page.keyboard.press('g');
  await page.keyboard.press('u');
  await selected('Users');
  await page.keyboard.press('/');
  const userSearch = page.getByLabel('Search users');
  await expect(userSearch).toBeFocused();
  await page.keyboard.type('gr?');
  await expect(userSearch).toHaveValue('gr?');
  await selected('Users');
  await expect(page.getByRole('dialog')).toHaveCount(0);
  // Select-all stays the field's own.
  await page.keyboard.press('Control+a');
  await page.keyboard.type('grace');
  await expect(userSearch).toHaveValue('grace');
  await expect(page.locator('tr[data-user="grace.liu@acme.test"]')).toBeVisible();
  await userSearch.evaluate((el) => (el as HTMLElement).blur());

  const before = listCalls;
  await page.keyboard.press('r');
  await expect.poll(() => listCalls).toBe(before + 1);
  await expect(page.getByRole('button', { name: 'Refresh', exact: true })).toBeEnabled();

  await page.keyboard.press('?');
  const help = page.getByRole('dialog', { name: 'Keyboard shortcuts' });
  await expect(help).toBeFocused();
  for (const text of ['Open the command palette', 'Go to Activity', 'Search in the current view', 'Refresh the lists'])
    await expect(help).toContainText(text);
  await page.screenshot({ path: artifactPath('shortcuts-help.png') });
  // Over a dialog the shortcuts wait; Escape closes it.
  await page.keyboard.press('g');
  await page.keyboard.press('t');
  await selected('Users');
  await page.keyboard.press('Escape');
  await expect(help).toHaveCount(0);

  // Escape closes only the topmost dialog: the Move dialog of a user, opened from the table.
  await chooseRowAction(page.locator('tr[data-user="grace.liu@acme.test"]'), 'grace.liu@acme.test', 'Move');
  await expect(page.getByRole('dialog')).toHaveCount(1);
  // The dialog listens for keys once it has taken focus.
  await expect(page.getByRole('dialog').getByLabel('Destination tenant')).toBeFocused();
  await page.keyboard.press('?');
  await expect(help).toHaveCount(0);
  await page.keyboard.press('Escape');
  await expect(page.getByRole('dialog')).toHaveCount(0);
  expect(viewProblems(problems)).toEqual([]);
});
