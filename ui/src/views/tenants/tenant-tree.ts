// Pure helpers behind the Tenants view: the list arrives depth first, every tenant
// after its parent, and the view folds subtrees by hiding descendants.
import type { Tenant } from '../../types';

type TreeNode = Pick<Tenant, 'id' | 'parentId' | 'depth'>;

/** Id of the first tenant at depth 0, or '' when there is none. */
export function rootIdOf(tenants: readonly TreeNode[]): string {
  return tenants.find((t) => t.depth === 0)?.id ?? '';
}

/** Ids of the tenants that are some tenant's parent. */
export function parentIds(tenants: readonly TreeNode[]): Set<string> {
  const ids = new Set(tenants.map((t) => t.id));
  const parents = new Set<string>();
  for (const t of tenants) if (t.parentId && ids.has(t.parentId)) parents.add(t.parentId);
  return parents;
}

/** A tenant is hidden when any ancestor still in the list is folded. */
export function isHidden(
  tenant: TreeNode,
  byId: ReadonlyMap<string, TreeNode>,
  collapsed: ReadonlySet<string>,
): boolean {
  const seen = new Set<string>([tenant.id]);
  let parent = tenant.parentId ? byId.get(tenant.parentId) : undefined;
  while (parent && !seen.has(parent.id)) {
    if (collapsed.has(parent.id)) return true;
    seen.add(parent.id);
    parent = parent.parentId ? byId.get(parent.parentId) : undefined;
  }
  return false;
}

/** The tenants in list order without those under a folded ancestor. */
export function visibleTenants<T extends TreeNode>(tenants: readonly T[], collapsed: ReadonlySet<string>): T[] {
  if (collapsed.size === 0) return tenants.slice();
  const byId = new Map<string, TreeNode>(tenants.map((t) => [t.id, t]));
  return tenants.filter((t) => !isHidden(t, byId, collapsed));
}

/** Number of tenants below each tenant, counted recursively. */
export function descendantCounts(tenants: readonly TreeNode[]): Map<string, number> {
  const children = new Map<string, string[]>();
  for (const t of tenants) {
    if (!t.parentId) continue;
    const list = children.get(t.parentId);
    if (list) list.push(t.id);
    else children.set(t.parentId, [t.id]);
  }
  const counts = new Map<string, number>();
  const count = (id: string, path: Set<string>): number => {
    const known = counts.get(id);
    if (known !== undefined) return known;
    path.add(id);
    let n = 0;
    for (const child of children.get(id) ?? []) {
      if (path.has(child)) continue; // a cycle in bad data must not recurse forever
      n += 1 + count(child, path);
    }
    path.delete(id);
    counts.set(id, n);
    return n;
  };
  for (const t of tenants) count(t.id, new Set());
  return counts;
}

/** True when there is at least one folding parent and every one is folded. */
export function allFolded(parents: ReadonlySet<string>, collapsed: ReadonlySet<string>): boolean {
  if (parents.size === 0) return false;
  for (const id of parents) if (!collapsed.has(id)) return false;
  return true;
}

export function tenantSearchText(t: Pick<Tenant, 'name' | 'domains'>): string {
  return `${t.name} ${(t.domains ?? []).join(' ')}`;
}

/** Comma-separated domains: trimmed, lower-cased, empty pieces dropped. */
export function parseDomains(text: string): string[] {
  return text
    .split(',')
    .map((d) => d.trim().toLowerCase())
    .filter((d) => d !== '');
}
