// One load per change: two ways of asking for the same thing make the same bridge calls, and no
// change makes the same call twice.
import type { Page } from '@playwright/test';
import { test, expect, fillSignIn, openTab, waitForRefresh, DEMO_ADMIN_EMAIL, DEMO_PASSWORD } from '../support/servers';
import { doubled, recordCalls } from '../support/calls';
import { choosePaletteEntry } from '../support/palette';
import { VIEW_TABS } from '../../ui/src/views/view-list';

const picker = (page: Page) => page.locator('#tenant-picker');

async function pickInHeader(page: Page, name: string): Promise<void> {
  await picker(page).selectOption({ label: name });
  await waitForRefresh(page);
}

async function pickInPalette(page: Page, name: string): Promise<void> {
  await choosePaletteEntry(page, name, name);
  await expect(page.locator('#tenant-picker option:checked')).toHaveText(new RegExp(name));
  await waitForRefresh(page);
}

test('switching organisation, refreshing and opening each view load once, the same whichever way', async ({
  page,
  servers,
}) => {
  test.setTimeout(300_000);
  await page.goto(servers.webUrl);
  const calls = recordCalls(page);
  await fillSignIn(page, { server: servers.devUrl, email: DEMO_ADMIN_EMAIL, password: DEMO_PASSWORD });
  const signingIn = await calls.during(async () => {
    await page.getByRole('button', { name: 'Sign in', exact: true }).click();
    await waitForRefresh(page);
  });
  expect(signingIn.some((c) => c.startsWith('list_users '))).toBe(true);
  expect(doubled(signingIn), 'sign-in').toEqual([]);

  // The organisation: the header's picker, then (from the same start) the palette.
  const byHeader = await calls.during(() => pickInHeader(page, 'Acme Berlin'));
  expect(byHeader.some((c) => c.startsWith('set_active_tenant '))).toBe(true);
  expect(doubled(byHeader), 'the header picker').toEqual([]);
  await calls.during(() => pickInHeader(page, 'Acme'));
  const byPalette = await calls.during(() => pickInPalette(page, 'Acme Berlin'));
  expect(byPalette).toEqual(byHeader);

  // Refresh: the header's button, the shortcut and the palette's entry, on the Users view.
  await openTab(page, 'Users');
  const byButton = await calls.during(() => page.getByRole('button', { name: 'Refresh', exact: true }).click());
  expect(doubled(byButton), 'Refresh').toEqual([]);
  const byKey = await calls.during(() => page.keyboard.press('r'));
  expect(byKey).toEqual(byButton);
  const byEntry = await calls.during(() => choosePaletteEntry(page, 'Refresh', 'Refresh'));
  expect(byEntry).toEqual(byButton);

  // Each view's first open, by its tab and by its shortcut, each time from the Overview.
  for (const { label, go: letter } of VIEW_TABS.filter((tab) => tab.key !== 'overview')) {
    await calls.during(() => openTab(page, 'Overview'));
    const byTab = await calls.during(() => openTab(page, label));
    expect(doubled(byTab), label).toEqual([]);
    await calls.during(() => openTab(page, 'Overview'));
    const byShortcut = await calls.during(async () => {
      await page.keyboard.press('g');
      await page.keyboard.press(letter);
      await expect(page.getByRole('tab', { name: label, exact: true })).toHaveAttribute('aria-selected', 'true');
    });
    expect(byShortcut, label).toEqual(byTab);
  }
  const overview = await calls.during(() => openTab(page, 'Overview'));
  expect(doubled(overview), 'Overview').toEqual([]);
});
