import { readFileSync } from 'node:fs';
import type { Page } from '@playwright/test';
import { artifactPath, openTab, signIn, type Servers } from '../support/servers';
import type { AuditEvent } from '../support/records';
import { expect, test, verifyAudit, viewProblems } from './views-support';

// The reference for the dated answer: Finance's members replayed forward from its creation
// through the server's own log, up to the time.
async function forwardReplay(servers: Servers, folder: string, at: number): Promise<string[]> {
  const events = await servers.ipc<AuditEvent[]>('list_audit', { query: '?limit=1000' });
  let members = new Map<string, string>();
  for (const e of [...events].reverse()) {
    if (e.targetName !== folder || Date.parse(e.createdAt) > at) continue;
    if (e.action === 'folder.create') members = new Map([[e.actorEmail, 'manager']]);
    else if (e.action === 'folder.member.add') {
      const [email, role] = e.detail.split(' as ');
      members.set(email, role);
    } else if (e.action === 'folder.member.remove') members.delete(e.detail);
    else if (e.action === 'folder.member.role') {
      const [email, change] = e.detail.split(': ');
      members.set(email, change.split(' → ')[1]);
    }
  }
  return [...members].map(([email, role]) => `${email} ${role}`).sort();
}

// Picks an entry of the command palette by typing its text, as a keyboard user does.
async function fromPalette(page: Page, text: string): Promise<void> {
  await page.keyboard.press('Control+k');
  await expect(page.getByRole('dialog', { name: 'Go to…' }).getByRole('combobox')).toBeFocused();
  await page.keyboard.type(text);
  await page.keyboard.press('Enter');
}

async function rowTexts(page: Page, selector: string): Promise<string[]> {
  return page
    .locator(`${selector} tbody tr`)
    .evaluateAll((rows) =>
      rows.map((r) => [...r.querySelectorAll('td')].map((td) => (td.textContent ?? '').trim()).join(' ')),
    );
}

test('access: a person’s folders, reach and items to rotate, exported', async ({ page, servers }) => {
  const problems = await signIn(page, servers, { tab: 'Access' });
  await page.getByLabel('Find a person').fill('daniel');
  await page.getByRole('button', { name: 'daniel.okafor@acme.test' }).click();
  const person = page.locator('[data-person="daniel.okafor@acme.test"]');
  await expect(person).toContainText('Finance team');
  const finance = person.locator('tbody tr', { hasText: 'Finance' }).first();
  await expect(finance).toContainText('write');
  await expect(finance).toContainText('sealed');
  await expect(finance).toContainText('copied');
  await expect(person).toContainText('Acme Bank business login');
  await expect(person).toContainText('Own vault recoverable by');
  await page.screenshot({ path: artifactPath('view-access-person.png'), fullPage: true });

  const download = page.waitForEvent('download');
  await person.getByRole('button', { name: 'Export daniel.okafor@acme.test as CSV' }).click();
  const file = await (await download).path();
  const csv = readFileSync(file, 'utf8').split('\r\n');
  expect(csv[0]).toBe('"folder","folderId","role","keyCopy","items","lastUse","lastAction"');
  expect(csv.find((l) => l.startsWith('"Finance"'))).toContain('"write","sealed","17"');

  // Everyone's access in one file, written a slice at a time.
  const everyone = page.waitForEvent('download');
  await page.locator('.access-everyone').getByRole('button', { name: 'Export CSV' }).click();
  const all = readFileSync(await (await everyone).path(), 'utf8').split('\r\n');
  expect(all[0]).toBe('"person","userId","role","active","folder","folderRole","keyCopy","lastUse"');
  expect(all.filter((l) => l.startsWith('"daniel.okafor@acme.test"')).map((l) => l.split(',')[4])).toEqual([
    '"Finance"',
  ]);

  // The recovery administrator reaches every vault escrowed to them.
  await page.getByLabel('Find a person').fill('admin@acme');
  await page.getByRole('button', { name: 'admin@acme.test', exact: true }).click();
  await expect(page.locator('[data-person="admin@acme.test"]')).toContainText(
    'Recovery administrator of Acme: can open the vaults of 6 accounts that escrowed to them',
  );

  // Offboarding Farid, who has left Finance: what he revealed or copied there is still to rotate.
  await fromPalette(page, 'offboard');
  const dialog = page.getByRole('dialog');
  await dialog.getByLabel('Person to offboard').pressSequentially('farid');
  await expect(dialog.getByRole('option', { name: 'farid.haddad@acme.test' })).toBeVisible();
  await page.keyboard.press('Enter');
  const rotate = dialog.getByRole('list', { name: 'Items farid.haddad@acme.test revealed or copied' });
  // Beside the drawn history's reveals, the two the demo tells.
  await expect(rotate).toContainText(/“Tax office account” in “Finance” revealed/);
  await expect(rotate).toContainText(/“Payroll portal” in “Finance” copied/);
  await expect(dialog).toContainText('They hold the key of 1 folder (Marketing)');
  await page.keyboard.press('Escape');
  expect(viewProblems(problems)).toEqual([]);
});

test('access: who could open Finance on the first of last month, by keyboard from the palette', async ({
  page,
  servers,
}) => {
  const problems = await signIn(page, servers);
  await fromPalette(page, 'Access to a folder');
  await expect(page.getByLabel('Find a folder')).toBeFocused();
  await page.keyboard.type('Finance');
  await page.keyboard.press('ArrowDown');
  await expect(page.getByRole('button', { name: 'Finance', exact: true })).toBeFocused();
  await page.keyboard.press('Enter');
  const folder = page.locator('[data-folder="Finance"]');
  await expect(folder.locator('tbody tr')).toHaveCount(3);
  await expect(folder).toContainText('admin@acme.test (2 members)');

  const now = new Date();
  const at = Date.UTC(now.getUTCFullYear(), now.getUTCMonth() - 1, 1);
  await folder.getByLabel('As of (UTC)').fill(new Date(at).toISOString().slice(0, 16));
  await folder.getByLabel('As of (UTC)').press('Enter');
  const answer = folder.locator('.access-asof-answer');
  await expect(answer).toContainText("The log's folder events reach back to");
  const expected = await forwardReplay(servers, 'Finance', at);
  expect(expected).toContain('farid.haddad@acme.test write');
  expect(expected).toContain('henry.walsh@acme.test read');
  expect((await rowTexts(page, '.access-asof-answer')).sort()).toEqual(expected);
  await expect(answer).not.toContainText('could not be read');
  await page.screenshot({ path: artifactPath('view-access-folder.png'), fullPage: true });

  // Before the folder was made: nobody, and the answer says when it was.
  await folder.getByLabel('As of (UTC)').fill(new Date(Date.now() - 200 * 86_400_000).toISOString().slice(0, 16));
  await folder.getByRole('button', { name: 'Show members then' }).click();
  await expect(answer).toContainText('Finance did not exist yet');
  await expect(answer.locator('tbody tr')).toHaveCount(0);
  await openTab(page, 'Overview');
  expect(viewProblems(problems)).toEqual([]);
});

test('access review of Finance by keyboard alone: decided, applied in order, evidence verified', async ({
  page,
  servers,
}) => {
  const problems = await signIn(page, servers);
  await fromPalette(page, 'Review access');
  const everything = page.getByRole('radio', { name: /every folder of Acme/ });
  await expect(everything).toBeFocused();
  await page.keyboard.press('ArrowDown');
  await expect(page.getByRole('radio', { name: 'chosen folders' })).toBeChecked();
  const finance = page.getByRole('checkbox', { name: 'Finance', exact: true });
  const start = page.getByRole('button', { name: 'Start review' });
  for (let i = 0; i < 20 && !(await finance.evaluate((e) => e === document.activeElement)); i++) {
    await page.keyboard.press('Tab');
  }
  await page.keyboard.press('Space');
  await expect(finance).toBeChecked();
  for (let i = 0; i < 20 && !(await start.evaluate((e) => e === document.activeElement)); i++) {
    await page.keyboard.press('Tab');
  }
  await page.keyboard.press('Enter');

  // Finance's three members and the recovery administrator's reach, the first decision focused.
  const rows = page.locator('.access-review-table tbody tr');
  await expect(rows).toHaveCount(4);
  await expect(rows.last()).toContainText('recovery administrator (6 escrowed vaults)');
  await expect(page.getByLabel('Decision for admin@acme.test in Finance')).toBeFocused();
  await page.keyboard.type('k'); // keep
  await page.keyboard.press('Tab');
  await page.keyboard.press('Tab');
  await expect(page.getByLabel('Decision for daniel.okafor@acme.test in Finance')).toBeFocused();
  await page.keyboard.type('c'); // change role: to read, the first other role
  await page.keyboard.press('Tab');
  await expect(page.getByLabel('New role for daniel.okafor@acme.test in Finance')).toHaveValue('read');
  await page.keyboard.press('Tab');
  await page.keyboard.type('needs to read only');
  await page.keyboard.press('Tab');
  await expect(page.getByLabel('Decision for emma.schmidt@acme.test in Finance')).toBeFocused();
  await page.keyboard.type('r'); // remove
  await page.keyboard.press('Tab');
  await page.keyboard.type('moved to sales');
  await page.keyboard.press('Tab');
  await page.keyboard.type('k'); // the recovery reach stays
  await expect(page.locator('[data-progress]')).toContainText('4 of 4 decided');
  await page.keyboard.press('Tab');
  await page.keyboard.press('Tab');
  await expect(page.getByRole('button', { name: 'Finish review' })).toBeFocused();

  // The saved progress is what the page shows.
  const saved = await servers.ipc<{ items: { email: string; decision: string; reason: string }[] }>(
    'load_access_review',
  );
  expect(saved.items.map((i) => `${i.email} ${i.decision} ${i.reason}`)).toEqual([
    'admin@acme.test keep ',
    'daniel.okafor@acme.test change needs to read only',
    'emma.schmidt@acme.test remove moved to sales',
    'admin@acme.test keep ',
  ]);

  await page.keyboard.press('Enter');
  await expect(page.locator('.access-run li')).toHaveText([
    'Remove emma.schmidt@acme.test from Finance: done',
    'Make daniel.okafor@acme.test read in Finance: done',
  ]);
  const folders =
    await servers.ipc<{ name: string; members: { email: string; role: string }[] }[]>('list_shared_folders');
  expect(folders.find((f) => f.name === 'Finance')!.members.map((m) => `${m.email} ${m.role}`)).toEqual([
    'admin@acme.test manager',
    'daniel.okafor@acme.test read',
  ]);

  const saveEvidence = page.getByRole('button', { name: 'Save evidence' });
  await expect(saveEvidence).toBeFocused();
  const download = page.waitForEvent('download');
  await page.keyboard.press('Enter');
  const file = await (await download).path();
  await expect(page.locator('[data-review="sealed"]')).toContainText('verify-audit');
  const verdict = verifyAudit(file);
  expect(verdict.status).toBe(0);
  // The start, four decisions, two steps and the end.
  expect(verdict.out).toMatch(/^valid: 8 events from \S+ to \S+, head [0-9a-f]{64}\n/);
  const lines = readFileSync(file, 'utf8')
    .trim()
    .split('\n')
    .map((l) => JSON.parse(l));
  const emma = lines.find((l) => l.event?.member === 'emma.schmidt@acme.test' && l.event.kind === 'review.decision');
  expect(emma.event).toMatchObject({ decision: 'remove', reason: 'moved to sales', by: 'admin@acme.test' });
  // Finished: nothing left in the data folder.
  expect(await servers.ipc('load_access_review')).toBeNull();
  expect(viewProblems(problems)).toEqual([]);
});
