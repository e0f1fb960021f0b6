import { artifactPath, openTab, signIn } from '../support/servers';
import { expect, expectToast, test, viewProblems } from './views-support';
import type { AuditEvent } from '../support/records';

test('policies: load, edit with defaults for cleared fields, save', async ({ page, servers }) => {
  const problems = await signIn(page, servers, { tab: 'Policies' });
  const min = page.getByLabel('Minimum master password length');
  const generator = page.getByLabel('Minimum generated password length');
  const autolock = page.getByLabel('Maximum auto-lock delay (minutes, 0 = no limit)');
  const creation = page.getByLabel('Who may create shared folders');
  await expect(min).toHaveValue('12');
  await expect(generator).toHaveValue('16');
  await expect(autolock).toHaveValue('30');
  await expect(creation).toHaveValue('admins');
  await page.screenshot({ path: artifactPath('view-policies.png'), fullPage: true });

  await min.fill('');
  await expect(min).toHaveValue('10');
  await min.fill('0');
  await expect(min).toHaveValue('10');
  await min.fill('20');
  await generator.fill('');
  await expect(generator).toHaveValue('8');
  await autolock.fill('');
  await expect(autolock).toHaveValue('0');
  await creation.selectOption({ label: 'Administrators and folder managers' });
  await page.getByRole('button', { name: 'Save policies' }).click();
  await expectToast(page, 'Policies saved — clients apply them on next sign-in');
  expect(await servers.ipc('get_policies')).toMatchObject({
    minMasterPasswordLength: 20,
    generatorMinLength: 8,
    maxAutoLockMinutes: 0,
    sharedFolderCreation: 'managers',
  });
  // Shown again from the server after leaving the tab.
  await openTab(page, 'Groups');
  await openTab(page, 'Policies');
  await expect(min).toHaveValue('20');
  await expect(creation).toHaveValue('managers');
  expect(viewProblems(problems)).toEqual([]);
});

test('activity: filter, search what is loaded, load older pages until a short one', async ({ page, servers }) => {
  const problems = await signIn(page, servers, { tab: 'Activity' });
  const count = page.getByTestId('audit-count');
  await expect(count).toHaveText('100 shown');
  await page.screenshot({ path: artifactPath('view-activity.png'), fullPage: true });

  // Older pages append until one comes back short.
  const loadOlder = page.getByRole('button', { name: 'Load older' });
  let loaded = 100;
  for (let i = 0; i < 10 && (await loadOlder.count()) > 0; i += 1) {
    await loadOlder.click();
    await expect(count).not.toHaveText(`${loaded} shown`);
    loaded = Number.parseInt((await count.textContent()) ?? '0', 10);
  }
  await expect(loadOlder).toHaveCount(0);
  expect(loaded).toBeGreaterThan(200);
  expect(loaded % 100).not.toBe(0);
  await expect(page.locator('tbody tr[data-event]')).toHaveCount(loaded);
  // Newest first, and times shown without "T", fractions or "Z".
  const when = await page.locator('tbody tr[data-event] td:first-child').allTextContents();
  expect(when[0]).toMatch(/^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}$/);
  expect(when[0] >= when[when.length - 1]).toBe(true);

  // The search is local: label words do not match, targets do.
  await page.getByLabel('Search events').fill('Sign-in');
  await expect(page.getByText('No loaded events match “Sign-in”.')).toBeVisible();
  await expect(count).toHaveText(`0 shown (of ${loaded} loaded)`);
  await page.getByLabel('Search events').fill('finance');
  await expect(count).toHaveText(new RegExp(`^\\d+ shown \\(of ${loaded} loaded\\)$`));
  expect(await page.locator('tbody tr[data-event]').count()).toBeGreaterThan(0);
  await page.getByLabel('Search events').fill('');

  // A filter asks the server again for that event type only.
  const logins = (await servers.ipc<AuditEvent[]>('list_audit', { query: '?action=user.login&limit=100' })).length;
  expect(logins).toBeGreaterThan(0);
  await page.getByLabel('Event type').selectOption({ label: 'Sign-in' });
  await expect(count).toHaveText(`${logins} shown`);
  const badges = await page.locator('tbody tr[data-event] .badge').allTextContents();
  expect(new Set(badges)).toEqual(new Set(['Sign-in']));
  expect(viewProblems(problems)).toEqual([]);
});
