// The console's screens at the demo seed, each opened from a fresh load: the accessibility walk
// and the clipping walk go through the same table, so a new screen or dialog is one row here.
import type { Page } from '@playwright/test';
import { DEMO_PASSWORD, expect, openTab, test, waitForConsole, type Servers } from './servers';
import { chooseRowAction, openRowMenu } from './row-menu';

export interface Screen {
  name: string;
  /** Opens the screen; the console is signed in and on its first tab when it starts. */
  open: (page: Page, servers: Servers) => Promise<void>;
  /** Puts back what the screen changed for the screens after it, once it has been checked. */
  close?: (page: Page) => Promise<void>;
}

const dialog = (page: Page, name?: string) => page.getByRole('dialog', name ? { name } : undefined);
const userRow = (page: Page, email: string) => page.locator(`tr[data-user="${email}"]`);

/** The Users tab showing only this account's row. */
async function findUser(page: Page, email: string): Promise<void> {
  await openTab(page, 'Users');
  await page.getByLabel('Search users').fill(email);
  await expect(page.locator('tbody tr[data-user]')).toHaveCount(1);
}

async function openUserDialog(page: Page, email: string, button: string, heading: string): Promise<void> {
  await findUser(page, email);
  await chooseRowAction(userRow(page, email), email, button);
  await expect(dialog(page).getByRole('heading', { name: heading })).toBeVisible();
}

// The signed-in screens at the demo seed; each starts from a fresh load of the console.
export const DEMO_SCREENS: Screen[] = [
  {
    name: 'Overview tab',
    open: async (page) => {
      await openTab(page, 'Overview');
      await expect(page.locator('li.attention').first()).toBeVisible();
    },
  },
  { name: 'Tenants tab', open: (page) => openTab(page, 'Tenants') },
  { name: 'Shared folders tab', open: (page) => openTab(page, 'Shared folders') },
  {
    name: 'Shared folders tab, a folder open with its member picker',
    open: async (page) => {
      await openTab(page, 'Shared folders');
      const marketing = page.locator('.card').filter({ hasText: 'Marketing' }).first();
      await marketing.locator('.card-head').click();
      await marketing.getByPlaceholder(/search by email/).fill('maya');
      await expect(marketing.getByRole('option', { name: 'maya.cohen@acme.test' })).toBeVisible();
    },
  },
  { name: 'Users tab', open: (page) => openTab(page, 'Users') },
  { name: 'Groups tab', open: (page) => openTab(page, 'Groups') },
  { name: 'Identity tab', open: (page) => openTab(page, 'Identity') },
  { name: 'Policies tab', open: (page) => openTab(page, 'Policies') },
  { name: 'Activity tab', open: (page) => openTab(page, 'Activity') },
  {
    name: 'Access tab, a person with their folders and the items to rotate',
    open: async (page) => {
      await openTab(page, 'Access');
      await page.getByLabel('Find a person').fill('daniel');
      await page.getByRole('button', { name: 'daniel.okafor@acme.test' }).click();
      await expect(page.locator('[data-person] tbody tr').first()).toBeVisible();
    },
  },
  {
    name: 'Access tab, a folder with its members at a chosen time',
    open: async (page) => {
      await openTab(page, 'Access');
      await page.getByRole('button', { name: 'By folder' }).click();
      await page.getByLabel('Find a folder').fill('Finance');
      await page.getByRole('button', { name: 'Finance', exact: true }).click();
      await page.getByLabel('As of (UTC)').fill('2026-01-01T00:00');
      await page.getByRole('button', { name: 'Show members then' }).click();
      await expect(page.locator('.access-asof-answer')).toBeVisible();
    },
  },
  {
    name: 'Access tab, a review of every folder under way',
    open: async (page) => {
      await openTab(page, 'Access');
      await page.getByRole('button', { name: 'Review', exact: true }).click();
      await page.getByRole('button', { name: 'Start review' }).click();
      await page.getByLabel('Decision for daniel.okafor@acme.test in Finance').selectOption('change');
      await expect(page.getByLabel('New role for daniel.okafor@acme.test in Finance')).toBeVisible();
    },
    // A review under way is kept in the data folder, so it is dropped for the walks that follow.
    close: async (page) => {
      await page.getByRole('button', { name: 'Discard review', exact: true }).click();
      await page.getByRole('button', { name: 'Discard', exact: true }).click();
      await expect(page.getByRole('button', { name: 'Start review' })).toBeVisible();
    },
  },
  {
    name: 'a click-again confirmation',
    open: async (page) => {
      await findUser(page, 'emma.schmidt@acme.test');
      await chooseRowAction(userRow(page, 'emma.schmidt@acme.test'), 'emma.schmidt@acme.test', 'Suspend');
      await expect(userRow(page, 'emma.schmidt@acme.test').getByRole('button', { name: 'Confirm' })).toBeVisible();
    },
  },
  {
    name: 'a row menu open',
    open: async (page) => {
      await findUser(page, 'maya.cohen@acme.test');
      await openRowMenu(userRow(page, 'maya.cohen@acme.test'), 'maya.cohen@acme.test');
    },
  },
  {
    name: 'bulk confirmation dialog',
    open: async (page) => {
      await findUser(page, 'maya.cohen@acme.test');
      await page.getByLabel('Select maya.cohen@acme.test', { exact: true }).check();
      await page.getByRole('region', { name: 'Bulk actions' }).getByRole('button', { name: 'Suspend' }).click();
      await expect(dialog(page).getByRole('heading', { name: /^Suspend/ })).toBeVisible();
    },
  },
  {
    name: 'move dialog',
    open: (page) => openUserDialog(page, 'isabel.romero@acme.test', 'Move', 'Move account'),
  },
  {
    name: 'devices dialog',
    open: (page) => openUserDialog(page, 'alice.nguyen@acme.test', 'Devices (1 waiting)', 'Devices'),
  },
  {
    name: 'recovery code dialog',
    open: (page) => openUserDialog(page, 'chloe.dubois@acme.test', 'Recover', 'Recovery code issued'),
  },
  {
    name: 'permissions dialog',
    open: (page) => openUserDialog(page, 'grace.liu@acme.test', 'Permissions (3)', 'Delegated permissions'),
  },
  {
    name: 'offboarding plan',
    open: async (page) => {
      const email = 'emma.schmidt@acme.test';
      await findUser(page, email);
      const menu = await openRowMenu(userRow(page, email), email);
      await menu.getByRole('menuitem', { name: `Offboard ${email}` }).click();
      await expect(dialog(page).getByRole('heading', { name: `Offboard ${email}` })).toBeVisible();
    },
  },
  {
    name: 'tenant edit dialog',
    open: async (page) => {
      await openTab(page, 'Tenants');
      await page
        .locator('tbody tr[data-tenant]')
        .filter({ hasText: 'Acme Labs' })
        .getByRole('button', { name: 'Edit' })
        .click();
      await expect(dialog(page)).toBeVisible();
    },
  },
  {
    name: 'a new provisioning token, shown once',
    open: async (page) => {
      await openTab(page, 'Identity');
      await page.getByPlaceholder('Token name (e.g. Entra provisioning)').fill('Axe token');
      await page.getByRole('button', { name: 'Generate token' }).click();
      await expect(page.getByText('Copy this token now — it is never shown again.')).toBeVisible();
    },
  },
  {
    name: 'command palette',
    open: async (page) => {
      await page.keyboard.press('Control+k');
      await expect(dialog(page, 'Go to…')).toBeVisible();
      await page.keyboard.type('gr');
    },
  },
  {
    name: 'shortcut help',
    open: async (page) => {
      await page.keyboard.press('?');
      await expect(dialog(page, 'Keyboard shortcuts')).toBeVisible();
    },
  },
  {
    name: 'export dialog',
    open: async (page) => {
      await openTab(page, 'Activity');
      await page.getByRole('button', { name: 'Export…' }).click();
      await expect(dialog(page, 'Export activity')).toBeVisible();
    },
  },
  {
    // The server swaps a member's key after the console pinned it; the review dialog shows both.
    name: 'sharing key changed dialog',
    open: async (page, servers) => {
      const email = 'maya.cohen@acme.test';
      const answer = await fetch(`${servers.devUrl}/api/v1/dev/users/${email}/rotate-sharing-key`, { method: 'POST' });
      expect(answer.status).toBe(200);
      await page.getByRole('button', { name: 'Refresh', exact: true }).click();
      await findUser(page, email);
      await userRow(page, email)
        .getByRole('button', { name: `Review the new key of ${email}` })
        .click();
      await expect(dialog(page, 'Sharing key changed')).toBeVisible();
    },
  },
  {
    name: 'a search that matches nothing',
    open: async (page) => {
      await openTab(page, 'Users');
      await page.getByLabel('Search users').fill('no such person anywhere');
    },
  },
  {
    name: 'an error toast',
    open: async (page) => {
      await openTab(page, 'Users');
      await page.route('**/ipc/list_users', (route) =>
        route.fulfill({ status: 200, body: '{"err":"the server is unreachable"}' }),
      );
      await page.getByRole('button', { name: 'Refresh', exact: true }).click();
      await expect(page.locator('.toast.error')).toBeVisible();
    },
  },
  {
    // The lock outlives a reload, so it is undone for the walks that follow.
    name: 'unlock screen',
    open: async (page) => {
      await page.getByRole('button', { name: 'Lock now' }).click();
      await expect(page.getByRole('heading', { name: 'Console locked' })).toBeVisible();
    },
    close: async (page) => {
      await page.getByLabel('Master password').fill(DEMO_PASSWORD);
      await page.getByRole('button', { name: 'Unlock', exact: true }).click();
      await expect(page.getByRole('heading', { name: 'Console locked' })).toBeHidden({ timeout: 60_000 });
    },
  },
];

/**
 * Opens each screen in turn from a fresh load of the signed-in console and answers the check's
 * findings, each prefixed with its screen's name; a screen that cannot be opened is a finding
 * too, so one run shows every screen.
 */
export async function walkScreens(
  page: Page,
  servers: Servers,
  screens: Screen[],
  check: (page: Page) => Promise<string[]>,
): Promise<string[]> {
  const findings: string[] = [];
  for (const screen of screens) {
    await test.step(screen.name, async () => {
      // A fresh load: the console stays signed in and starts from its first tab.
      await page.unrouteAll();
      await page.reload();
      await waitForConsole(page);
      try {
        await screen.open(page, servers);
      } catch (e) {
        findings.push(`${screen.name}: could not open: ${String(e).split('\n')[0]}`);
        return;
      }
      for (const line of await check(page)) findings.push(`${screen.name}: ${line}`);
      await screen.close?.(page);
    });
  }
  return findings;
}
