// Shared by the view flows: a dev server store on disk so a test can read what the server
// keeps (sealed keys), the sealed-box check, and a few locators.
import { execFileSync, spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import sodium from 'libsodium-wrappers';
import type { Locator, Page } from '@playwright/test';
import { buildDir, test as base, expect, signIn, type Servers } from '../support/servers';

export const test = base.extend<{ dbPath: string }>({
  // eslint-disable-next-line no-empty-pattern -- Playwright reads a fixture's needs from this pattern; this one needs none.
  dbPath: async ({}, use) => {
    const dir = mkdtempSync(path.join(tmpdir(), 'quillet-views-'));
    try {
      await use(path.join(dir, 'store.db'));
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  },
  devServerArgs: async ({ dbPath }, use) => {
    await use(['--db', dbPath]);
  },
});
export { expect };

/** One text value from the dev server's store (ids are server-made, checked before use). */
export function storedText(dbPath: string, sql: string): string {
  return execFileSync('sqlite3', ['-readonly', dbPath, sql], { encoding: 'utf8' }).trim();
}

export function sqlId(id: string): string {
  if (!/^[A-Za-z0-9_-]+$/.test(id)) throw new Error(`unexpected id ${id}`);
  return `'${id}'`;
}

/** Opens a sealed box with a recipient's key pair (all Base64) and answers the plain bytes in Base64. */
export async function openSealed(sealed: string, publicKey: string, privateKey: string): Promise<string> {
  await sodium.ready;
  const v = sodium.base64_variants.ORIGINAL;
  const opened = sodium.crypto_box_seal_open(
    sodium.from_base64(sealed, v),
    sodium.from_base64(publicKey, v),
    sodium.from_base64(privateKey, v),
  );
  return sodium.to_base64(opened, v);
}

/** The public key that belongs to a private key (devices carry both in the fixture, users too). */
export async function publicOf(privateKey: string): Promise<string> {
  await sodium.ready;
  const v = sodium.base64_variants.ORIGINAL;
  return sodium.to_base64(sodium.crypto_scalarmult_base(sodium.from_base64(privateKey, v)), v);
}

/** A public key's fingerprint as the console shows it, worked out here with Node's own SHA-256. */
export function fingerprintOf(publicKey: string): string {
  const hex = createHash('sha256').update(Buffer.from(publicKey, 'base64')).digest('hex').slice(0, 32);
  return hex.match(/.{4}/g)!.join(' ');
}

export async function expectToast(page: Page, text: string): Promise<void> {
  await expect(page.locator('.toasts').getByText(text, { exact: true }).first()).toBeVisible();
}

function exact(text: string): RegExp {
  return new RegExp(`^\\s*${text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}\\s*$`);
}

/** The card whose name is exactly `name`. */
export function card(page: Page, name: string): Locator {
  return page.locator('.card').filter({ has: page.locator('.card-name').filter({ hasText: exact(name) }) });
}

/** The Tenants table row of the organisation named exactly `name`. */
export function tenantRow(page: Page, name: string): Locator {
  return page.locator('tbody tr[data-tenant]').filter({ has: page.locator('strong').filter({ hasText: exact(name) }) });
}

/** Page problems other than the stylesheet's inline fonts, which the page policy governs elsewhere. */
export function viewProblems(problems: string[]): string[] {
  return problems.filter((p) => !p.includes("Loading the font 'data:font/"));
}

/** Signs in and opens Activity once it shows its first page, 100 events of the seeded log. */
export async function signInToActivity(page: Page, servers: Servers): Promise<string[]> {
  const problems = await signIn(page, servers, { tab: 'Activity' });
  await expect(page.getByTestId('audit-count')).toHaveText('100 shown');
  return problems;
}

/** `quillet-admin verify-audit FILE` with no display, as an auditor would run it. */
export function verifyAudit(file: string): { status: number | null; out: string } {
  const env: NodeJS.ProcessEnv = { ...process.env, ASAN_OPTIONS: 'detect_leaks=0' };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  const run = spawnSync(path.join(buildDir(), 'apps', 'desktop', 'quillet-admin'), ['verify-audit', file], {
    env,
    encoding: 'utf8',
  });
  return { status: run.status, out: run.stdout + run.stderr };
}
