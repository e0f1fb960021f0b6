// Every view's tab, in tab order: its key (the tab's id is `tab-<key>`), its label (the tab's
// text, its palette entry and its line in the shortcut help) and the letter after `g` that
// opens it. Plain data, so that the browser tests read the same list; registry.tsx gives each
// its view.
export const VIEW_TABS = [
  { key: 'overview', label: 'Overview', go: 'o' },
  { key: 'tenants', label: 'Tenants', go: 't' },
  { key: 'folders', label: 'Shared folders', go: 'f' },
  { key: 'users', label: 'Users', go: 'u' },
  { key: 'groups', label: 'Groups', go: 'g' },
  { key: 'identity', label: 'Identity', go: 'i' },
  { key: 'policies', label: 'Policies', go: 'p' },
  { key: 'access', label: 'Access', go: 'c' },
  { key: 'audit', label: 'Activity', go: 'a' },
] as const;

type ViewTab = (typeof VIEW_TABS)[number];

/** The tab of a view, to spread into its entry in VIEWS. */
export function tabOf<K extends ViewTab['key']>(key: K): Extract<ViewTab, { key: K }> {
  return VIEW_TABS.find((tab): tab is Extract<ViewTab, { key: K }> => tab.key === key)!;
}
