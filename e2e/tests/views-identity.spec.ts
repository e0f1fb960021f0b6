import { artifactPath, signIn } from '../support/servers';
import { expect, expectToast, storedText, test, viewProblems } from './views-support';

interface SsoSettings {
  enabled: boolean;
  provider: string;
  clientId: string;
  clientSecretSet: boolean;
}

test('identity: provider switch, save with the secret once, test, generate and revoke a token', async ({
  page,
  servers,
  dbPath,
}) => {
  const problems = await signIn(page, servers, { tab: 'Identity' });
  await expect(page.getByLabel('Client ID', { exact: true })).toHaveValue('0oa8demoacmeclient');
  await page.screenshot({ path: artifactPath('view-identity.png'), fullPage: true });
  const envelope = () => storedText(dbPath, 'SELECT client_secret_envelope FROM sso_configs');
  const before = envelope();

  // Okta as stored; the switch to Entra changes placeholder, label and guide without saving.
  await expect(page.getByLabel('SCIM base URL', { exact: true })).toBeVisible();
  await expect(
    page.getByRole('heading', { name: 'Okta setup' }).or(page.getByText('Okta setup', { exact: true })),
  ).toBeVisible();
  await page.getByLabel('Provider', { exact: true }).selectOption('entra');
  await expect(page.getByLabel('Tenant URL', { exact: true })).toBeVisible();
  await expect(page.getByText('Microsoft Entra ID setup', { exact: true })).toBeVisible();
  await expect(page.getByLabel('Issuer URL', { exact: true })).toHaveAttribute('placeholder', /\{tenant-id\}/);
  expect((await servers.ipc<SsoSettings>('get_sso_config')).provider).toBe('okta');
  await page.getByLabel('Provider', { exact: true }).selectOption('okta');
  await expect(page.getByLabel('Issuer URL', { exact: true })).toHaveAttribute('placeholder', /\{your-org\}/);

  // Save with a new client id and secret: the secret goes once and the field empties.
  const secret = page.getByLabel('Client secret', { exact: true });
  await expect(secret).toHaveAttribute('placeholder', '•••••••• (stored — leave blank to keep)');
  await page.getByLabel('Client ID', { exact: true }).fill('  views-client  ');
  await secret.fill('views-secret-1');
  await page.getByRole('button', { name: 'Save settings' }).click();
  await expectToast(page, 'Single sign-on settings saved');
  await expect(secret).toHaveValue('');
  await expect(page.getByLabel('Client ID', { exact: true })).toHaveValue('views-client');
  const afterFirst = envelope();
  expect(afterFirst).not.toBe(before);
  // A second save with the field blank keeps the stored secret.
  await page.getByLabel('Require single sign-on for those addresses', { exact: true }).check();
  await page.getByRole('button', { name: 'Save settings' }).click();
  await expectToast(page, 'Single sign-on settings saved');
  await expect(page.getByText('enforced', { exact: true })).toBeVisible();
  expect(envelope()).toBe(afterFirst);

  // Test connection shows either the endpoint or the reason.
  await page.getByRole('button', { name: 'Test connection' }).click();
  await expect(
    page
      .getByText('Reached the provider. Authorization endpoint:')
      .or(page.getByText(/^Could not reach the provider: /)),
  ).toBeVisible();

  // A provisioning token is shown once, then only its name stays.
  await page.getByPlaceholder('Token name (e.g. Entra provisioning)').fill('  Views token ');
  await page.getByRole('button', { name: 'Generate token' }).click();
  await expect(page.getByText('Copy this token now — it is never shown again.')).toBeVisible();
  const token = await page.getByLabel('New provisioning token', { exact: true }).inputValue();
  expect(token.length).toBeGreaterThan(16);
  const row = page.getByRole('row', { name: /Views token/ });
  await expect(row).toContainText('never');
  await page.screenshot({ path: artifactPath('view-identity-token.png'), fullPage: true });
  await page.getByRole('button', { name: 'Done', exact: true }).click();
  await expect(page.getByText('Copy this token now — it is never shown again.')).toHaveCount(0);
  expect(await page.content()).not.toContain(token);
  await row.getByRole('button', { name: 'Revoke' }).click();
  await expectToast(page, 'Revoked Views token');
  await expect(page.getByRole('row', { name: /Views token/ })).toHaveCount(0);
  expect(viewProblems(problems)).toEqual([]);
});
