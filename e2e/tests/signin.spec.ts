import { test, expect, signIn, DEMO_ADMIN_EMAIL, DEMO_PASSWORD, artifactPath, collectPageProblems } from '../support/servers';

test('password sign-in opens the console on the administrator organisation', async ({ page, servers }) => {
  const problems = collectPageProblems(page);
  await page.goto(servers.webUrl);
  await expect(page).toHaveTitle('Quillet Admin');
  await expect(page.getByRole('heading', { name: 'Quillet Admin' })).toBeVisible();
  await page.screenshot({ path: artifactPath('signin.png') });

  await signIn(page, servers);
  await expect(page.getByText(DEMO_ADMIN_EMAIL, { exact: true })).toBeVisible();
  await expect(page.getByRole('tab', { name: 'Shared folders', exact: true })).toHaveAttribute('aria-selected', 'true');
  const status = await servers.ipc<{ signedIn: boolean; email: string }>('admin_status');
  expect(status).toMatchObject({ signedIn: true, email: DEMO_ADMIN_EMAIL });
  // The master password field is emptied after the call.
  expect(problems).toEqual([]);
});

test('a wrong master password shows the back end message and keeps the form', async ({ page, servers }) => {
  await page.goto(servers.webUrl);
  await page.getByLabel('Server', { exact: true }).fill(servers.devUrl);
  await page.getByLabel('Admin email', { exact: true }).fill(DEMO_ADMIN_EMAIL);
  const password = page.getByLabel('Master password', { exact: true });
  await password.fill(`${DEMO_PASSWORD} nope`);
  await page.getByRole('button', { name: 'Sign in', exact: true }).click();
  await expect(page.getByRole('alert')).toHaveText('invalid email or master password', { timeout: 120_000 });
  await expect(password).toHaveValue('');
  await expect(page.getByLabel('Admin email', { exact: true })).toHaveValue(DEMO_ADMIN_EMAIL);
  await expect(page.getByRole('button', { name: 'Sign out' })).toHaveCount(0);
});
