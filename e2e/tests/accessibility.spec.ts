// axe-core over every screen of the console: each entry of a table opens one screen, and the
// check runs with reduced motion so the backdrop stays still and contrast can be judged.
// Adding a screen is adding a row to one of the tables below.
import AxeBuilder from '@axe-core/playwright';
import type { Page } from '@playwright/test';
import {
  test,
  expect,
  signIn,
  waitForConsole,
  openTab,
  CONSOLE_TABS,
  DEMO_ADMIN_EMAIL,
  DEMO_PASSWORD,
  type Servers,
  fillSignIn,
} from '../support/servers';

interface Screen {
  name: string;
  /** Opens the screen; the console is signed in and on its first tab when it starts. */
  open: (page: Page, servers: Servers) => Promise<void>;
}

const WCAG_TAGS = ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'wcag22aa', 'best-practice'];

/** Runs axe-core on the page as it is and answers one line per violation (empty when clean). */
async function axeFindings(page: Page): Promise<string[]> {
  // Let entry animations end so colours are read at rest. axe-core cannot read colours through
  // a gradient, so the page's faint amber glow at the top goes for the run; the theme's
  // contrast test counts it.
  await page.evaluate(async () => {
    await Promise.all(document.getAnimations().map((a) => a.finished.catch(() => undefined)));
    document.body.style.backgroundImage = 'none';
  });
  const result = await new AxeBuilder({ page }).withTags(WCAG_TAGS).analyze();
  await judgeDialogText(page, result);
  const lines: string[] = [];
  for (const v of result.violations)
    for (const node of v.nodes)
      lines.push(`${v.id} (${v.impact}): ${node.target.join(' ')}: ${node.failureSummary?.replace(/\s+/g, ' ')}`);
  // Contrast that axe could not judge counts too: the point is that it is judged. Left aside:
  // drop-down lists, whose arrow is a background image axe cannot see through (their text and
  // ground are the inputs'), and glyphs and one- or two-letter texts axe will not call text;
  // the theme's contrast test covers their colours.
  for (const v of result.incomplete.filter((r) => r.id === 'color-contrast'))
    for (const node of v.nodes) {
      const reasons = messageKeys(node);
      if (node.html.startsWith('<select') && reasons.every((r) => r === 'bgImage')) continue;
      if (reasons.every((r) => r === 'nonBmp' || r === 'shortTextContent')) continue;
      // Text under an open drop-down list is out of sight; other screens judge it.
      if (reasons.every((r) => r === 'bgOverlap') && (await underOpenList(page, node.target.join(' ')))) continue;
      lines.push(`${v.id} (not judged): ${node.target.join(' ')}: ${node.any.map((c) => c.message).join('; ')}`);
    }
  return lines;
}

/** Whether an open list of options (a picker's menu) covers the element's middle. */
function underOpenList(page: Page, selector: string): Promise<boolean> {
  return page.evaluate((selector) => {
    const box = document.querySelector(selector)?.getBoundingClientRect();
    if (!box) return false;
    const top = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
    return top?.closest('[role="listbox"]') != null;
  }, selector);
}

type AxeResults = Awaited<ReturnType<AxeBuilder['analyze']>>;
const messageKeys = (node: AxeResults['incomplete'][number]['nodes'][number]) =>
  node.any.map((c) => (c.data as { messageKey?: string } | null)?.messageKey);

/**
 * axe-core gives up on text that wraps over a dialog when the page under the overlay differs
 * from line to line, although the dialog's opaque panel hides it (axe-core issue 5127). Such
 * text is judged again with the page under the overlay out of sight, which cannot change a
 * colour on the panel; the new answer replaces the old.
 */
async function judgeDialogText(page: Page, result: AxeResults): Promise<void> {
  const contrast = result.incomplete.find((r) => r.id === 'color-contrast');
  if (!contrast || (await page.locator('.overlay').count()) === 0) return;
  const unjudged = contrast.nodes.filter((n) => messageKeys(n).includes('elmPartiallyObscuring'));
  if (unjudged.length === 0) return;
  // Everything beside the overlay and its ancestors goes out of sight, and comes back after.
  const hide = (hidden: boolean) =>
    page.evaluate((hidden) => {
      for (let node = document.querySelector('.overlay'); node && node !== document.body; node = node.parentElement)
        for (const sibling of Array.from(node.parentElement?.children ?? []))
          if (sibling !== node && sibling instanceof HTMLElement) sibling.style.visibility = hidden ? 'hidden' : '';
    }, hidden);
  await hide(true);
  const again = await new AxeBuilder({ page }).include('.overlay').withRules(['color-contrast']).analyze();
  await hide(false);
  const targets = new Set(unjudged.map((n) => n.target.join(' ')));
  contrast.nodes = contrast.nodes.filter((n) => !targets.has(n.target.join(' ')));
  for (const r of again.violations) {
    r.nodes = r.nodes.filter((n) => targets.has(n.target.join(' ')));
    if (r.nodes.length > 0) result.violations.push(r);
  }
  for (const r of again.incomplete) contrast.nodes.push(...r.nodes.filter((n) => targets.has(n.target.join(' '))));
}

async function expectClean(page: Page, name: string): Promise<void> {
  expect(await axeFindings(page), name).toEqual([]);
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
  await userRow(page, email).getByRole('button', { name: button, exact: true }).click();
  await expect(dialog(page).getByRole('heading', { name: heading })).toBeVisible();
}

// The signed-in screens at the demo seed; each starts from a fresh load of the console.
const DEMO_SCREENS: Screen[] = [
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
    name: 'a click-again confirmation',
    open: async (page) => {
      await findUser(page, 'emma.schmidt@acme.test');
      await userRow(page, 'emma.schmidt@acme.test').getByRole('button', { name: 'Suspend' }).click();
      await expect(userRow(page, 'emma.schmidt@acme.test').getByRole('button', { name: 'Confirm' })).toBeVisible();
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
      await userRow(page, email)
        .getByRole('button', { name: `Offboard ${email}` })
        .click();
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
    // Last: the console stays locked for every later load.
    name: 'unlock screen',
    open: async (page) => {
      await page.getByRole('button', { name: 'Lock now' }).click();
      await expect(page.getByRole('heading', { name: 'Console locked' })).toBeVisible();
    },
  },
];

// Every tab with nothing in it.
const EMPTY_SCREENS: Screen[] = CONSOLE_TABS.map((tab) => ({
  name: `${tab} tab, empty`,
  open: (page) => openTab(page, tab),
}));

async function walk(page: Page, servers: Servers, screens: Screen[]): Promise<void> {
  await page.emulateMedia({ reducedMotion: 'reduce' });
  await signIn(page, servers);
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
        // Reported with the findings, so one run shows every screen.
        findings.push(`${screen.name}: could not open: ${String(e).split('\n')[0]}`);
        return;
      }
      for (const line of await axeFindings(page)) findings.push(`${screen.name}: ${line}`);
    });
  }
  expect(findings).toEqual([]);
}

test('no axe-core finding on any screen of the demo organisation', async ({ page, servers }) => {
  test.setTimeout(600_000);
  await walk(page, servers, DEMO_SCREENS);
});

test.describe('with an empty organisation', () => {
  test.use({ seed: 'empty' });
  test('no axe-core finding on any empty tab', async ({ page, servers }) => {
    test.setTimeout(300_000);
    await walk(page, servers, EMPTY_SCREENS);
  });
});

test('no axe-core finding on the sign-in screens', async ({ page, servers }) => {
  await page.emulateMedia({ reducedMotion: 'reduce' });
  await page.goto(servers.webUrl);
  await expect(page.getByRole('heading', { name: 'Quillet Admin' })).toBeVisible();
  await expectClean(page, 'password sign-in');

  await fillSignIn(page, { server: servers.devUrl, email: DEMO_ADMIN_EMAIL, password: `${DEMO_PASSWORD} nope` });
  await page.getByRole('button', { name: 'Sign in', exact: true }).click();
  await expect(page.getByRole('alert')).toBeVisible({ timeout: 120_000 });
  await expectClean(page, 'sign-in error');

  await fillSignIn(page, { email: 'newadmin@acme.test' });
  await expect(page.getByRole('button', { name: 'Continue with Okta' })).toBeVisible();
  await expectClean(page, 'single sign-on offered');
});

// The unlock form (an account with keys) and the setup form (a first sign-in).
for (const [form, email, heading] of [
  ['unlock', DEMO_ADMIN_EMAIL, 'Unlock the console'],
  ['setup', 'newadmin@acme.test', 'Create your master password'],
] as const) {
  test(`no axe-core finding on the single sign-on ${form} form`, async ({ page, context, servers }) => {
    await page.emulateMedia({ reducedMotion: 'reduce' });
    await page.goto(servers.webUrl);
    await fillSignIn(page, { server: servers.devUrl, email });
    await page.getByRole('button', { name: 'Continue with Okta' }).click();
    const idp = await context.newPage();
    await idp.goto(await servers.waitForOpenedUrl());
    await idp.getByRole('button', { name: 'Approve' }).click();
    await idp.waitForURL(/^http:\/\/127\.0\.0\.1:\d+\/cb/);
    await idp.close();
    await expect(page.getByRole('heading', { name: heading })).toBeVisible({ timeout: 60_000 });
    await expectClean(page, `${form} form`);
  });
}
