// What each identity provider needs: the issuer's usual form and the setup steps on its side.

export const ISSUER_PLACEHOLDER: Record<string, string> = {
  entra: 'https://login.microsoftonline.com/{tenant-id}/v2.0',
  okta: 'https://{your-org}.okta.com',
};

export const GUIDES: Record<string, { title: string; steps: string[] }> = {
  entra: {
    title: 'Microsoft Entra ID setup',
    steps: [
      'Entra admin centre → App registrations → New registration.',
      'Add a Web redirect URI using the value shown below.',
      'Copy the Application (client) ID into the Client ID field here.',
      'Certificates & secrets → New client secret → copy the value into this form.',
      'Overview → Endpoints → copy the OpenID Connect metadata document URL, and paste it here without the trailing /.well-known/openid-configuration.',
      'For provisioning: Enterprise applications → your app → Provisioning → set the Tenant URL and Secret Token to the SCIM values below.',
    ],
  },
  okta: {
    title: 'Okta setup',
    steps: [
      'Okta admin → Applications → Create App Integration → OIDC → Web Application.',
      'Add the Sign-in redirect URI shown below.',
      'Copy the Client ID and Client secret into this form.',
      "Use your Okta org URL as the issuer (or the custom authorization server's issuer URL).",
      "For provisioning: the app's Provisioning tab → Configure API Integration → paste the SCIM base URL and token below.",
    ],
  },
};
