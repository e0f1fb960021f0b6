import {
  test,
  expect,
  signIn,
  openTab,
  waitForConsole,
  DEMO_ADMIN_EMAIL,
  DEMO_PASSWORD,
  artifactPath,
  collectPageProblems,
  fillSignIn,
} from '../support/servers';

test('password sign-in opens the console on the administrator organisation', async ({ page, servers }) => {
  const problems = collectPageProblems(page);
  await page.goto(servers.webUrl);
  await expect(page).toHaveTitle('Quillet Admin');
  await expect(page.getByRole('heading', { name: 'Quillet Admin' })).toBeVisible();
  await page.screenshot({ path: artifactPath('signin.png') });

  await signIn(page, servers);
  await expect(page.getByRole('banner').getByText(DEMO_ADMIN_EMAIL, { exact: true })).toBeVisible();
  await expect(page.getByRole('tab', { name: 'Overview', exact: true })).toHaveAttribute('aria-selected', 'true');
  const status = await servers.ipc<{ signedIn: boolean; email: string }>('admin_status');
  expect(status).toMatchObject({ signedIn: true, email: DEMO_ADMIN_EMAIL });
  // The master password field is emptied after the call.
  expect(problems).toEqual([]);
});

test('a wrong master password shows the back end message and keeps the form', async ({ page, servers }) => {
  await page.goto(servers.webUrl);
  await fillSignIn(page, { server: servers.devUrl, email: DEMO_ADMIN_EMAIL, password: `${DEMO_PASSWORD} nope` });
  await page.getByRole('button', { name: 'Sign in', exact: true }).click();
  const password = page.getByLabel('Master password', { exact: true });
  await expect(page.getByRole('alert')).toHaveText('invalid email or master password', { timeout: 120_000 });
  await expect(password).toHaveValue('');
  await expect(page.getByLabel('Admin email', { exact: true })).toHaveValue(DEMO_ADMIN_EMAIL);
  await expect(page.getByRole('button', { name: 'Sign out' })).toHaveCount(0);
});

test('single sign-on through the stand-in provider creates the vault and opens the console', async ({
  page,
  context,
  servers,
}) => {
  const email = 'newadmin@acme.test';
  await page.goto(servers.webUrl);
  await fillSignIn(page, { server: servers.devUrl, email });
  const sso = page.getByRole('button', { name: 'Continue with Okta' });
  await expect(sso).toBeVisible();
  await expect(page.getByText('or use your master password')).toBeVisible();
  await page.screenshot({ path: artifactPath('signin-sso.png') });
  await sso.click();
  await expect(page.getByRole('button', { name: 'Waiting for your browser…' })).toBeDisabled();

  // The console asked the system to open the provider's page; play the browser.
  const start = await servers.waitForOpenedUrl();
  expect(new URL(start).origin).toBe(new URL(servers.devUrl).origin);
  const idp = await context.newPage();
  await idp.goto(start);
  await expect(idp.locator('#email')).toHaveText(email);
  await idp.getByRole('button', { name: 'Approve' }).click();
  await idp.waitForURL(/^http:\/\/127\.0\.0\.1:\d+\/cb/);
  await idp.close();

  await expect(page.getByRole('heading', { name: 'Create your master password' })).toBeVisible({ timeout: 60_000 });
  await expect(page.getByText(email, { exact: true })).toBeVisible();
  const password = page.getByLabel('Master password', { exact: true });
  await expect(password).toBeFocused();
  await page.screenshot({ path: artifactPath('signin-setup.png') });
  await password.fill('a brand new master password');
  await page.getByLabel('Confirm master password', { exact: true }).fill('a different one');
  await page.getByRole('button', { name: 'Create vault' }).click();
  await expect(page.getByRole('alert')).toHaveText("Master passwords don't match.");

  await page.getByLabel('Confirm master password', { exact: true }).fill('a brand new master password');
  await page.getByRole('button', { name: 'Create vault' }).click();
  await expect(page.getByRole('button', { name: 'Sign out', exact: true })).toBeVisible({ timeout: 120_000 });
  await expect(page.locator('.header-email')).toHaveText(email);
  const status = await servers.ipc<{ signedIn: boolean; email: string }>('admin_status');
  expect(status).toMatchObject({ signedIn: true, email });
});

test('the token leaves the address bar at once and the console keeps working after a reload', async ({
  page,
  servers,
}) => {
  const origin = new URL(servers.webUrl).origin;
  await page.goto(servers.webUrl);
  await expect(page.getByRole('heading', { name: 'Quillet Admin' })).toBeVisible();
  expect(page.url()).toBe(`${origin}/`);
  expect(await page.evaluate(() => window.location.href.includes('token'))).toBe(false);

  await signIn(page, servers);
  expect(page.url()).toBe(`${origin}/`);
  await openTab(page, 'Shared folders');
  await expect(page.getByText('Engineering', { exact: true }).first()).toBeVisible();

  // A reload has only the tab's own copy of the token; the back end still holds the session.
  await page.reload();
  await waitForConsole(page);
  expect(page.url()).toBe(`${origin}/`);
  await expect(page.getByRole('banner').getByText(DEMO_ADMIN_EMAIL, { exact: true })).toBeVisible();
  await openTab(page, 'Shared folders');
  await expect(page.getByText('Engineering', { exact: true }).first()).toBeVisible();

  // Another tab opened on the bare address has no token and is refused.
  const other = await page.context().newPage();
  const refused = other.waitForResponse((r) => r.url().includes('/ipc/'));
  await other.goto(`${origin}/`);
  expect((await refused).status()).toBe(403);
  await other.close();
});
