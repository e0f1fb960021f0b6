// Starts a fresh dev vault server and a fresh browser console for each test, and the
// helpers that every browser test uses to reach the console.
import { test as base, expect, type Page } from '@playwright/test';
import { spawn, type ChildProcess } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const DEMO_ADMIN_EMAIL = 'admin@acme.test';
export const DEMO_PASSWORD = 'correct horse battery staple';

const here = path.dirname(fileURLToPath(import.meta.url));
export const E2E_DIR = path.resolve(here, '..');
export const ARTIFACTS_DIR = path.join(E2E_DIR, 'artifacts');

export function buildDir(): string {
  return path.resolve(E2E_DIR, process.env.QUILLET_BUILD_DIR || '../build/debug');
}

// What the dev server writes with --fixtures (all keys Base64).
export interface FixtureUser {
  id: string;
  email: string;
  privateKey: string;
  publicKey: string;
  vaultKey: string;
}
export interface FixtureDevice {
  id: string;
  userId: string;
  privateKey: string;
  publicKey: string;
}
export interface FixtureFolder {
  id: string;
  name: string;
  folderKey: string;
}
export interface Fixtures {
  users: FixtureUser[];
  devices: FixtureDevice[];
  folders: FixtureFolder[];
}

export interface Servers {
  /** The dev server's address, e.g. http://127.0.0.1:40123 */
  devUrl: string;
  /** The console's address with its token, e.g. http://127.0.0.1:40124/?token=ab… */
  webUrl: string;
  /** The console's origin, e.g. http://127.0.0.1:40124 */
  webOrigin: string;
  token: string;
  fixtures: Fixtures;
  fixturesPath: string;
  /** HOME and XDG_DATA_HOME of the console process. */
  home: string;
  /** Everything each process printed so far (stdout and stderr). */
  devLog(): string;
  webLog(): string;
  /** Addresses the console asked the system to open (single sign-on start pages). */
  openedUrls(): string[];
  waitForOpenedUrl(timeoutMs?: number): Promise<string>;
  /** Calls a console command over the bridge, as the page would; rejects with the error text. */
  ipc<T = unknown>(name: string, args?: Record<string, unknown>): Promise<T>;
}

export interface ServerOptions {
  /** Seed of the dev server: "demo" (default), "empty", "large" or "healthy" (nothing needs attention). */
  seed: string;
  /** Extra dev server arguments, e.g. ['--access-ttl', '2']. */
  devServerArgs: string[];
}

interface Started {
  proc: ChildProcess;
  line: string;
  log: () => string;
}

// Starts a program and resolves with the first stdout line that `pick` accepts.
function startProcess(
  label: string,
  bin: string,
  args: string[],
  env: NodeJS.ProcessEnv,
  cwd: string,
  pick: (line: string) => boolean,
  timeoutMs = 60_000,
): Promise<Started> {
  if (!existsSync(bin)) {
    return Promise.reject(new Error(`${label}: ${bin} not found (set QUILLET_BUILD_DIR or build it first)`));
  }
  return new Promise((resolve, reject) => {
    const proc = spawn(bin, args, { env, cwd, stdio: ['ignore', 'pipe', 'pipe'] });
    let output = '';
    let pending = '';
    let done = false;
    const log = () => output;
    const finish = (err: Error | null, line = '') => {
      if (done) return;
      done = true;
      clearTimeout(timer);
      if (err) {
        stopProcess(proc).finally(() => reject(err));
      } else {
        resolve({ proc, line, log });
      }
    };
    const timer = setTimeout(
      () => finish(new Error(`${label} printed no address within ${timeoutMs} ms:\n${output}`)),
      timeoutMs,
    );
    proc.stdout!.setEncoding('utf8');
    proc.stderr!.setEncoding('utf8');
    proc.stdout!.on('data', (chunk: string) => {
      output += chunk;
      pending += chunk;
      let nl: number;
      while ((nl = pending.indexOf('\n')) >= 0) {
        const line = pending.slice(0, nl).trim();
        pending = pending.slice(nl + 1);
        if (!done && pick(line)) finish(null, line);
      }
    });
    proc.stderr!.on('data', (chunk: string) => {
      output += chunk;
    });
    proc.on('error', (e) => finish(new Error(`${label} could not start: ${e.message}`)));
    proc.on('exit', (code, signal) =>
      finish(new Error(`${label} exited (${signal ?? code}) before printing its address:\n${output}`)),
    );
  });
}

async function stopProcess(proc: ChildProcess): Promise<void> {
  if (proc.exitCode !== null || proc.signalCode !== null) return;
  const exited = new Promise<void>((resolve) => proc.once('exit', () => resolve()));
  proc.kill('SIGTERM');
  const timeout = new Promise<'timeout'>((resolve) => setTimeout(() => resolve('timeout'), 10_000));
  if ((await Promise.race([exited, timeout])) === 'timeout') {
    proc.kill('SIGKILL');
    await exited;
  }
}

async function readFixtures(file: string, timeoutMs = 20_000): Promise<Fixtures> {
  const deadline = Date.now() + timeoutMs;
  let last = 'not written';
  while (Date.now() < deadline) {
    if (existsSync(file)) {
      try {
        const parsed = JSON.parse(readFileSync(file, 'utf8')) as Fixtures;
        if (Array.isArray(parsed.users)) return parsed;
        last = 'no users array';
      } catch (e) {
        last = String(e); // still being written
      }
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`fixture file ${file}: ${last}`);
}

export async function startServers(opts: ServerOptions): Promise<{ servers: Servers; stop: () => Promise<void> }> {
  const root = mkdtempSync(path.join(tmpdir(), 'quillet-e2e-'));
  const home = path.join(root, 'home');
  const bin = path.join(root, 'bin');
  mkdirSync(home);
  mkdirSync(bin);
  const fixturesPath = path.join(root, 'fixtures.json');
  const openedFile = path.join(root, 'opened-urls');

  // The console opens single sign-on pages with xdg-open; record them instead.
  writeFileSync(
    path.join(bin, 'xdg-open'),
    `#!/bin/sh\nprintf '%s\\n' "$1" >> '${openedFile.replace(/'/g, `'\\''`)}'\n`,
  );
  chmodSync(path.join(bin, 'xdg-open'), 0o755);

  const baseEnv: NodeJS.ProcessEnv = {
    ...process.env,
    ASAN_OPTIONS: 'detect_leaks=0',
  };
  const dir = buildDir();
  const started: ChildProcess[] = [];
  const stop = async () => {
    await Promise.all(started.map(stopProcess));
    rmSync(root, { recursive: true, force: true });
  };

  try {
    const dev = await startProcess(
      'quillet-devserver',
      path.join(dir, 'devserver', 'quillet-devserver'),
      ['--port', '0', '--seed', opts.seed, '--fixtures', fixturesPath, ...opts.devServerArgs],
      baseEnv,
      root,
      (line) => /^https?:\/\/\S+$/.test(line),
    );
    started.push(dev.proc);
    const devUrl = dev.line.replace(/\/+$/, '');
    const fixtures = await readFixtures(fixturesPath);

    const web = await startProcess(
      'quillet-admin-web',
      path.join(dir, 'apps', 'web', 'quillet-admin-web'),
      ['--no-open', '--port', '0'],
      {
        ...baseEnv,
        HOME: home,
        XDG_DATA_HOME: path.join(home, '.local', 'share'),
        PATH: `${bin}:${process.env.PATH ?? ''}`,
      },
      root,
      (line) => /^http:\/\/127\.0\.0\.1:\d+\/\?token=\S+$/.test(line),
    );
    started.push(web.proc);
    const webUrl = web.line;
    const parsed = new URL(webUrl);
    const token = parsed.searchParams.get('token') ?? '';

    const openedUrls = () =>
      existsSync(openedFile)
        ? readFileSync(openedFile, 'utf8')
            .split('\n')
            .filter((l) => l.length > 0)
        : [];

    const servers: Servers = {
      devUrl,
      webUrl,
      webOrigin: parsed.origin,
      token,
      fixtures,
      fixturesPath,
      home,
      devLog: dev.log,
      webLog: web.log,
      openedUrls,
      async waitForOpenedUrl(timeoutMs = 30_000) {
        const deadline = Date.now() + timeoutMs;
        while (Date.now() < deadline) {
          const urls = openedUrls();
          if (urls.length > 0) return urls[urls.length - 1];
          await new Promise((r) => setTimeout(r, 100));
        }
        throw new Error('the console opened no address');
      },
      async ipc<T>(name: string, args: Record<string, unknown> = {}): Promise<T> {
        const res = await fetch(`${parsed.origin}/ipc/${encodeURIComponent(name)}`, {
          method: 'POST',
          headers: { 'Content-Type': 'application/json', 'X-Quillet-Token': token },
          body: JSON.stringify(args),
        });
        const text = await res.text();
        if (res.status !== 200) throw new Error(`HTTP ${res.status}: ${text}`);
        const body = JSON.parse(text) as { ok?: T; err?: string };
        if ('err' in body) throw new Error(String(body.err));
        return body.ok as T;
      },
    };
    return { servers, stop };
  } catch (e) {
    await stop();
    throw e;
  }
}

export const test = base.extend<ServerOptions & { servers: Servers }>({
  seed: ['demo', { option: true }],
  devServerArgs: [[], { option: true }],
  servers: async ({ seed, devServerArgs }, use, testInfo) => {
    const { servers, stop } = await startServers({ seed, devServerArgs });
    try {
      await use(servers);
    } finally {
      if (testInfo.status !== testInfo.expectedStatus) {
        await testInfo.attach('quillet-devserver output', { body: servers.devLog(), contentType: 'text/plain' });
        await testInfo.attach('quillet-admin-web output', { body: servers.webLog(), contentType: 'text/plain' });
      }
      await stop();
    }
  },
});

export { expect };

/** Types into the password sign-in form the fields given; the caller presses "Sign in". */
export async function fillSignIn(
  page: Page,
  fields: { server?: string; email?: string; password?: string },
): Promise<void> {
  if (fields.server !== undefined) await page.getByLabel('Server', { exact: true }).fill(fields.server);
  if (fields.email !== undefined) await page.getByLabel('Admin email', { exact: true }).fill(fields.email);
  if (fields.password !== undefined) await page.getByLabel('Master password', { exact: true }).fill(fields.password);
}

/**
 * Opens the console, signs in with the password form, waits until the console has loaded its
 * lists and opens `tab` when one is given. Answers the page's problems (`collectPageProblems`)
 * from the first load on, for the flow's last check.
 */
export async function signIn(
  page: Page,
  servers: Servers,
  opts: { email?: string; password?: string; tab?: string } = {},
): Promise<string[]> {
  const problems = collectPageProblems(page);
  await page.goto(servers.webUrl);
  await fillSignIn(page, {
    server: servers.devUrl,
    email: opts.email ?? DEMO_ADMIN_EMAIL,
    password: opts.password ?? DEMO_PASSWORD,
  });
  await page.getByRole('button', { name: 'Sign in', exact: true }).click();
  await waitForConsole(page);
  if (opts.tab !== undefined) await openTab(page, opts.tab);
  return problems;
}

/** How many organisations, users and folders the signed-in console's lists hold. */
export async function listSizes(servers: Servers): Promise<{ tenants: number; users: number; folders: number }> {
  const [tenants, users, folders] = await Promise.all([
    servers.ipc<unknown[]>('list_tenants'),
    servers.ipc<unknown[]>('list_users'),
    servers.ipc<unknown[]>('list_shared_folders'),
  ]);
  return { tenants: tenants.length, users: users.length, folders: folders.length };
}

/** Waits for the console header and for its refresh of the shared lists to finish. */
export async function waitForConsole(page: Page): Promise<void> {
  await expect(page.getByRole('button', { name: 'Sign out', exact: true })).toBeVisible({ timeout: 120_000 });
  await waitForRefresh(page);
}

/** Waits until no refresh of the shared lists is running ("Refresh" rather than "Loading…"). */
export async function waitForRefresh(page: Page): Promise<void> {
  await expect(page.getByRole('button', { name: 'Refresh', exact: true })).toBeEnabled({ timeout: 60_000 });
}

/** The console's tabs after the Overview, in order; a new view adds its label here. */
export const CONSOLE_TABS = [
  'Tenants',
  'Shared folders',
  'Users',
  'Groups',
  'Identity',
  'Policies',
  'Access',
  'Activity',
];

/** Selects a console tab by its label ("Tenants", "Shared folders", "Users", …). */
export async function openTab(page: Page, label: string): Promise<void> {
  const tab = page.getByRole('tab', { name: label, exact: true });
  await tab.click();
  await expect(tab).toHaveAttribute('aria-selected', 'true');
}

/** Collects page errors and console errors (content security policy violations among them). */
export function collectPageProblems(page: Page): string[] {
  const problems: string[] = [];
  page.on('pageerror', (e) => problems.push(`pageerror: ${e.message}`));
  page.on('console', (m) => {
    if (m.type() === 'error') problems.push(`console: ${m.text()}`);
  });
  return problems;
}

export function artifactPath(name: string): string {
  mkdirSync(ARTIFACTS_DIR, { recursive: true });
  return path.join(ARTIFACTS_DIR, name);
}
