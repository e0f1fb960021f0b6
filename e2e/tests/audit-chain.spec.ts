import { execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import type { Download, Page } from '@playwright/test';
import { artifactPath, buildDir } from '../support/servers';
import { expect, expectToast, signInToActivity, test, verifyAudit as verify, viewProblems } from './views-support';

interface ChainLine {
  prev: string;
  chain: string;
  event?: { id: string; createdAt: string; detail: string };
  summary?: {
    count: number;
    head: string;
    filter: string;
    continuity: {
      status: string;
      message: string;
      missing: { id: string }[];
      changed: { id: string }[];
      accepted: boolean;
    };
  };
}

async function exportChained(page: Page): Promise<{ name: string; text: string; file: string }> {
  await page.getByRole('button', { name: 'Export…' }).click();
  const dialog = page.getByRole('dialog', { name: 'Export activity' });
  await dialog.getByLabel(/^JSON Lines with integrity chain/).check();
  const downloaded: Promise<Download> = page.waitForEvent('download');
  await dialog.getByRole('button', { name: 'Export', exact: true }).click();
  const download = await downloaded;
  const file = (await download.path())!;
  return { name: download.suggestedFilename(), text: readFileSync(file, 'utf8'), file };
}

const parse = (text: string) =>
  text
    .trimEnd()
    .split('\n')
    .map((l) => JSON.parse(l) as ChainLine);

function tamper(dbPath: string, args: string[]): string {
  return execFileSync(
    path.join(buildDir(), 'devserver', 'quillet-devserver'),
    ['tamper-audit', '--db', dbPath, ...args],
    {
      encoding: 'utf8',
      env: { ...process.env, ASAN_OPTIONS: 'detect_leaks=0' },
    },
  );
}

test('chained activity export: verifies, and the next full export names what the server rewrote', async ({
  page,
  servers,
  dbPath,
}) => {
  const problems = await signInToActivity(page, servers);

  // The first full export: nothing to compare with, the dialog closes.
  const first = await exportChained(page);
  expect(first.name).toMatch(/^activity-\d{4}-\d{2}-\d{2}\.chained\.jsonl$/);
  await expect(page.getByRole('dialog', { name: 'Export activity' })).toBeHidden();
  const lines = parse(first.text);
  const events = lines.slice(0, -1).map((l) => l.event!);
  await expectToast(page, `Downloaded ${first.name} (${events.length} events)`);
  const summary = lines[lines.length - 1].summary!;
  expect(events.length).toBeGreaterThan(200);
  expect(summary.count).toBe(events.length);
  expect(summary.filter).toBe('');
  expect(summary.continuity.status).toBe('first');
  expect(events[0].createdAt < events[events.length - 1].createdAt).toBe(true); // oldest first
  const clean = verify(first.file);
  expect(clean.out).toMatch(new RegExp(`^valid: ${events.length} events from \\S+ to \\S+, head ${summary.head}\\n`));
  expect(clean.status).toBe(0);
  writeFileSync(
    artifactPath('activity-export.chained.jsonl.txt'),
    lines
      .slice(0, 3)
      .map((l) => JSON.stringify(l))
      .join('\n') + '\n',
  );

  // An edited copy of the file is caught by the verifier.
  const editedFile = `${first.file}.edited`;
  writeFileSync(editedFile, first.text.replace(events[10].id + '"', events[10].id + 'x"'));
  const edited = verify(editedFile);
  expect(edited.out).toBe('broken: line 11 was changed after export: its content does not hash to its chain value\n');
  expect(edited.status).toBe(1);

  // The server rewrites one old event and drops another.
  const changed = events[20];
  const dropped = events[40];
  expect(tamper(dbPath, ['--edit', changed.id, 'detail', 'rewritten afterwards'])).toBe(
    `set detail of audit event ${changed.id}\n`,
  );
  expect(tamper(dbPath, ['--delete', dropped.id])).toBe(`deleted audit event ${dropped.id}\n`);

  const second = await exportChained(page);
  const dialog = page.getByRole('dialog', { name: 'Export activity' });
  const report = dialog.getByTestId('continuity-report');
  await expect(report.getByRole('alert')).toHaveText(
    /^the server's log differs from the export of \d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} UTC: 1 event missing, 1 changed; not accepted as the new baseline, so the next export reports them again$/,
  );
  await expect(report.locator('[data-list="missing"] li')).toHaveText([`${dropped.createdAt} · ${dropped.id}`]);
  await expect(report.locator('[data-list="changed"] li')).toHaveText([`${changed.createdAt} · ${changed.id}`]);
  await expect(report.locator('[data-list="inserted"]')).toHaveCount(0);
  const secondLines = parse(second.text);
  const secondSummary = secondLines[secondLines.length - 1].summary!;
  expect(secondSummary.continuity.status).toBe('differs');
  expect(secondSummary.continuity.missing.map((e) => e.id)).toEqual([dropped.id]);
  expect(secondSummary.continuity.changed.map((e) => e.id)).toEqual([changed.id]);
  await expect(report.getByRole('alert')).toHaveText(secondSummary.continuity.message);
  expect(secondLines.find((l) => l.event?.id === changed.id)!.event!.detail).toBe('rewritten afterwards');
  const secondCheck = verify(second.file);
  expect(secondCheck.status).toBe(0);
  expect(secondCheck.out).toContain(secondSummary.continuity.message);
  await dialog.getByRole('button', { name: 'Done' }).click();
  await expect(dialog).toBeHidden();

  // Saved but not accepted, so not the baseline: the next full export reports the same again.
  const third = await exportChained(page);
  const thirdSummary = parse(third.text).pop()!.summary!;
  expect(thirdSummary.continuity.status).toBe('differs');
  expect(thirdSummary.continuity.changed.map((e) => e.id)).toEqual([changed.id]);
  // Accepted as the new baseline (the summary line records it), it is the one to compare with.
  await dialog.getByLabel('accept these differences as the new baseline').check();
  const acceptedDownload: Promise<Download> = page.waitForEvent('download');
  await dialog.getByRole('button', { name: 'Export again' }).click();
  const accepted = parse(readFileSync((await (await acceptedDownload).path())!, 'utf8'));
  expect(accepted.pop()!.summary!.continuity).toMatchObject({ status: 'differs', accepted: true });
  await expect(report.getByRole('alert')).toHaveText(/; accepted as the new baseline by \S+$/);
  await dialog.getByRole('button', { name: 'Done' }).click();
  await expect(dialog).toBeHidden();
  const fourth = await exportChained(page);
  await expect(dialog).toBeHidden();
  expect(parse(fourth.text).pop()!.summary!.continuity.status).toBe('unchanged');
  expect(viewProblems(problems)).toEqual([]);
});
