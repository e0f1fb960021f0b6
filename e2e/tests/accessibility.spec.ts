// axe-core over every screen of the console: each entry of a table opens one screen, and the
// check runs with reduced motion so the backdrop stays still and contrast can be judged.
// Adding a screen is adding a row to the demo table (support/screens.ts, which the clipping walk
// shares) or to the empty one below.
import AxeBuilder from '@axe-core/playwright';
import type { Page } from '@playwright/test';
import {
  test,
  expect,
  signIn,
  openTab,
  CONSOLE_TABS,
  DEMO_ADMIN_EMAIL,
  DEMO_PASSWORD,
  type Servers,
  fillSignIn,
} from '../support/servers';
import { DEMO_SCREENS, walkScreens, type Screen } from '../support/screens';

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

// Every tab with nothing in it.
const EMPTY_SCREENS: Screen[] = CONSOLE_TABS.map((tab) => ({
  name: `${tab} tab, empty`,
  open: (page) => openTab(page, tab),
}));

async function walk(page: Page, servers: Servers, screens: Screen[]): Promise<void> {
  await page.emulateMedia({ reducedMotion: 'reduce' });
  await signIn(page, servers);
  expect(await walkScreens(page, servers, screens, axeFindings)).toEqual([]);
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
