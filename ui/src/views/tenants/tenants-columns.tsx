// The Tenants table's columns: the organisation with its fold toggle and indent, domains, counts,
// status and the row actions.
import type { ComponentChildren } from 'preact';
import type { Tenant } from '../../types';
import { Badge } from '../../shared/badge';
import type { Column } from '../../shared/table';
import { IconChevron } from '../../shared/icons';

export interface TenantsColumnsOptions {
  /** The tenants with children, which get a fold toggle. */
  parents: ReadonlySet<string>;
  collapsed: ReadonlySet<string>;
  descendants: ReadonlyMap<string, number>;
  /** Whether the rows are sorted, asked when a cell is drawn. */
  sorted: () => boolean;
  onToggleFold: (id: string) => void;
  actions: (t: Tenant) => ComponentChildren;
}

export function tenantsColumns(o: TenantsColumnsOptions): Column<Tenant>[] {
  const nameCell = (t: Tenant) => {
    const isFolded = o.collapsed.has(t.id);
    const sorted = o.sorted();
    // Sorted rows leave the tree's order, so they are drawn flat.
    const depth = sorted ? 0 : Math.max(0, t.depth);
    return (
      // The indent follows the depth, which no fixed rule in the stylesheet can.
      <div class="tenant-name" style={{ paddingLeft: `${20 * depth}px` }}>
        {o.parents.has(t.id) ? (
          <button
            class="fold-toggle"
            aria-expanded={!isFolded}
            aria-label={isFolded ? `Expand ${t.name}` : `Collapse ${t.name}`}
            title={isFolded ? 'Expand subtree' : 'Collapse subtree'}
            onClick={() => o.onToggleFold(t.id)}
          >
            <IconChevron open={!isFolded} />
          </button>
        ) : (
          <span class="fold-spacer" />
        )}
        {depth > 0 && (
          <span class="faint" aria-hidden="true">
            └{' '}
          </span>
        )}
        <strong>{t.name}</strong>
        {/* The tree's nesting, for screen readers; sorted rows are flat. */}
        {!sorted && <span class="sr-only">, level {depth + 1}</span>}
        {t.isRoot && <Badge kind="admin">root</Badge>}
        {t.kind === 'public' && <Badge>public</Badge>}
        {t.kind === 'family' && <Badge>family</Badge>}
        {isFolded && <Badge>{`${o.descendants.get(t.id) ?? 0} hidden`}</Badge>}
      </div>
    );
  };

  const domainsCell = (t: Tenant) => {
    const domains = (t.domains ?? []).join(', ');
    if (!domains) return <span class="faint">—</span>;
    return (
      <div class="mono ellipsis tenant-domains" title={domains}>
        {domains}
      </div>
    );
  };

  return [
    { header: 'Organisation', cell: nameCell, sortBy: (t) => t.name },
    { header: 'Email domains', width: 260, cell: domainsCell, sortBy: (t) => (t.domains ?? []).join(', ') },
    { header: 'Users', width: 90, cellClass: 'num', cell: (t) => t.users, sortBy: (t) => t.users },
    { header: 'Folders', width: 100, cellClass: 'num', cell: (t) => t.folders, sortBy: (t) => t.folders },
    {
      header: 'Status',
      width: 130,
      cell: (t) => (t.active ? <Badge kind="ok">active</Badge> : <Badge kind="warn">suspended</Badge>),
      sortBy: (t) => (t.active ? 'active' : 'suspended'),
    },
    { label: 'Actions', width: 360, cell: o.actions },
  ];
}
