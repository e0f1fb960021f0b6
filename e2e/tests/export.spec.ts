import { readFileSync, writeFileSync } from 'node:fs';
import type { Download, Page } from '@playwright/test';
import { artifactPath, signIn, type Servers } from '../support/servers';
import {
  expect,
  expectToast,
  signInToActivity,
  sqlId,
  storedText,
  test,
  verifyAudit,
  viewProblems,
} from './views-support';
import type { AuditEvent } from '../support/records';

/** Every event of a filter, read through the console's own command a page at a time. */
async function allEvents(servers: Servers, action = ''): Promise<AuditEvent[]> {
  const events: AuditEvent[] = [];
  let before = '';
  for (;;) {
    const params = new URLSearchParams();
    if (action) params.set('action', action);
    if (before) params.set('before', before);
    params.set('limit', '100');
    const page = await servers.ipc<AuditEvent[]>('list_audit', { query: `?${params.toString()}` });
    events.push(...page);
    if (page.length < 100) return events;
    before = page[page.length - 1].createdAt;
  }
}

async function exportAs(
  page: Page,
  format: 'CSV' | 'JSON Lines' | 'JSON Lines with integrity chain',
): Promise<{ name: string; text: string; file: string }> {
  await page.getByRole('button', { name: 'Export…' }).click();
  const dialog = page.getByRole('dialog', { name: 'Export activity' });
  await expect(dialog).toBeVisible();
  await dialog.getByLabel(new RegExp(`^${format} \\(`)).check();
  const downloaded: Promise<Download> = page.waitForEvent('download');
  await dialog.getByRole('button', { name: 'Export', exact: true }).click();
  const download = await downloaded;
  const file = await download.path();
  await expect(dialog).toBeHidden();
  return { name: download.suggestedFilename(), text: readFileSync(file, 'utf8'), file };
}

/** A CSV reader for the file's own dialect: every field quoted, "" inside, CRLF between rows. */
function parseCsv(text: string): string[][] {
  const rows: string[][] = [];
  let at = 0;
  while (at < text.length) {
    const row: string[] = [];
    for (;;) {
      expect(text[at]).toBe('"');
      let field = '';
      at += 1;
      for (;;) {
        const quote = text.indexOf('"', at);
        field += text.slice(at, quote);
        at = quote + 1;
        if (text[at] === '"') {
          field += '"';
          at += 1;
        } else break;
      }
      row.push(field);
      if (text[at] === ',') at += 1;
      else break;
    }
    expect(text.slice(at, at + 2)).toBe('\r\n');
    at += 2;
    rows.push(row);
  }
  return rows;
}

const defused = (cell: string) => (/^[=+\-@\t\r]/.test(cell) ? `'${cell}` : cell);

test('activity export: every event as CSV and JSON Lines downloads, and a filtered export', async ({
  page,
  servers,
  dbPath,
}) => {
  const problems = await signInToActivity(page, servers);

  const expected = await allEvents(servers);
  expect(expected.length).toBeGreaterThan(200); // several pages to follow
  const tenant = (await servers.ipc<{ tenantId: string }>('admin_status')).tenantId;
  expect(Number(storedText(dbPath, `SELECT count(*) FROM audit WHERE tenant_id = ${sqlId(tenant)}`))).toBe(
    expected.length,
  );

  const jsonl = await exportAs(page, 'JSON Lines');
  expect(jsonl.name).toMatch(/^activity-\d{4}-\d{2}-\d{2}\.jsonl$/);
  expect(jsonl.text.endsWith('\n')).toBe(true);
  const lines = jsonl.text.slice(0, -1).split('\n');
  expect(lines.map((l) => JSON.parse(l) as unknown)).toEqual(expected);
  await expectToast(page, `Downloaded ${jsonl.name} (${expected.length} events)`);

  const csv = await exportAs(page, 'CSV');
  expect(csv.name).toMatch(/^activity-\d{4}-\d{2}-\d{2}\.csv$/);
  const rows = parseCsv(csv.text);
  const columns = ['id', 'createdAt', 'actorEmail', 'action', 'targetName', 'detail', 'ip'] as const;
  expect(rows[0]).toEqual([...columns]);
  expect(rows.slice(1)).toEqual(expected.map((e) => columns.map((c) => defused(e[c]))));
  writeFileSync(artifactPath('activity-export.csv.txt'), csv.text.split('\r\n').slice(0, 12).join('\r\n') + '\r\n');

  // With a filter chosen, only that event type, all of its pages.
  const logins = await allEvents(servers, 'user.login');
  expect(logins.length).toBeGreaterThan(0);
  await page.getByLabel('Event type').selectOption({ label: 'Sign-in' });
  await expect(page.getByTestId('audit-count')).toHaveText(`${Math.min(100, logins.length)} shown`);
  const filtered = await exportAs(page, 'JSON Lines');
  const got = filtered.text
    .trim()
    .split('\n')
    .map((l) => JSON.parse(l) as AuditEvent);
  expect(got).toEqual(logins);
  expect(new Set(got.map((e) => e.action))).toEqual(new Set(['user.login']));
  expect(viewProblems(problems)).toEqual([]);
});

test('activity export: opened by keyboard, cancelled while reading, nothing downloaded', async ({ page, servers }) => {
  await signIn(page, servers, { tab: 'Activity' });
  await expect(page.getByTestId('audit-count')).toHaveText('100 shown');
  let downloads = 0;
  page.on('download', () => (downloads += 1));
  await page.getByRole('button', { name: 'Export…' }).focus();
  await page.keyboard.press('Enter');
  const dialog = page.getByRole('dialog', { name: 'Export activity' });
  await expect(dialog.getByLabel(/^CSV/)).toBeFocused();
  await page.keyboard.press('Escape');
  await expect(dialog).toBeHidden();

  // Hold the export's second page at the browser until Cancel has been pressed.
  const asked: string[] = [];
  let release: () => void = () => {};
  const held = new Promise<void>((resolve) => (release = resolve));
  await page.route('**/ipc/list_audit', async (route) => {
    asked.push(String((route.request().postDataJSON() as { query: string }).query));
    if (asked.length === 2) await held;
    await route.continue();
  });
  await page.getByRole('button', { name: 'Export…' }).click();
  await dialog.getByRole('button', { name: 'Export', exact: true }).click();
  await expect(dialog.getByRole('status')).toHaveText('100 events read…');
  await expect.poll(() => asked.length).toBe(2);
  await dialog.getByRole('button', { name: 'Cancel' }).click();
  await expect(dialog).toBeHidden();
  release();
  await page.waitForTimeout(1500); // the late page must not lead to a third request or a download
  expect(asked).toHaveLength(2);
  expect(asked[0]).toBe('?limit=100');
  expect(asked[1]).toMatch(/^\?before=.+&limit=100$/);
  expect(downloads).toBe(0);
});

test.describe('at the large seed', () => {
  test.use({ seed: 'large' });

  test('activity export: a whole log of several MiB, chained in batches below the call cap, verifies', async ({
    page,
    servers,
    dbPath,
  }) => {
    test.setTimeout(90_000);
    const problems = await signInToActivity(page, servers);
    const tenant = (await servers.ipc<{ tenantId: string }>('admin_status')).tenantId;
    const stored = Number(storedText(dbPath, `SELECT count(*) FROM audit WHERE tenant_id = ${sqlId(tenant)}`));
    expect(stored).toBeGreaterThan(10_000);

    const sealCalls: number[] = [];
    page.on('request', (request) => {
      if (request.url().endsWith('/ipc/seal_audit_export')) sealCalls.push(request.postDataBuffer()?.length ?? -1);
    });
    const chained = await exportAs(page, 'JSON Lines with integrity chain');
    await expectToast(page, `Downloaded ${chained.name} (${stored} events)`);
    expect(chained.text.length).toBeGreaterThan(4 << 20);
    // Every call stayed below the console's 1 MiB cap, so the export took several.
    expect(sealCalls.length).toBeGreaterThan(4);
    for (const size of sealCalls) expect(size).toBeLessThan(1 << 20);
    const lines = chained.text.trimEnd().split('\n');
    expect(lines).toHaveLength(stored + 1);
    const checked = verifyAudit(chained.file);
    expect(checked.out).toMatch(new RegExp(`^valid: ${stored} events from \\S+ to \\S+, head [0-9a-f]{64}\\n`));
    expect(checked.status).toBe(0);

    // The same events, newest first, as JSON Lines.
    const jsonl = await exportAs(page, 'JSON Lines');
    expect(jsonl.text.length).toBeGreaterThan(1 << 20);
    const ids = jsonl.text
      .trimEnd()
      .split('\n')
      .map((l) => (JSON.parse(l) as AuditEvent).id);
    const chainedIds = lines.slice(0, -1).map((l) => (JSON.parse(l) as { event: AuditEvent }).event.id);
    expect(ids).toEqual(chainedIds.reverse());
    expect(viewProblems(problems)).toEqual([]);
  });
});
