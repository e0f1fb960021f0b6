import { readFileSync } from 'node:fs';
import type { Page } from '@playwright/test';
import { artifactPath, openTab, signIn, type Servers } from '../support/servers';
import type { AuditEvent } from '../support/records';
import { expect, test, viewProblems } from './views-support';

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

  // The recovery administrator reaches every vault escrowed to them.
  await page.getByLabel('Find a person').fill('admin@acme');
  await page.getByRole('button', { name: 'admin@acme.test', exact: true }).click();
  await expect(page.locator('[data-person="admin@acme.test"]')).toContainText(
    'Recovery administrator of Acme: can open the vaults of 6 accounts that escrowed to them',
  );
  expect(viewProblems(problems)).toEqual([]);
});

test('access: who could open Finance on the first of last month, by keyboard from the palette', async ({
  page,
  servers,
}) => {
  const problems = await signIn(page, servers);
  await page.keyboard.press('Control+k');
  await page.keyboard.type('Access to a folder');
  await page.keyboard.press('Enter');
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
