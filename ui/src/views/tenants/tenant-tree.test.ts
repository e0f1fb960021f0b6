import { describe, expect, it } from 'vitest';
import {
  allFolded,
  descendantCounts,
  parentIds,
  parseDomains,
  rootIdOf,
  tenantSearchText,
  visibleTenants,
} from './tenant-tree';

// root
// ├ a
// │ ├ a1
// │ │ └ a1x
// │ └ a2
// └ b
const tree = [
  { id: 'root', parentId: null, depth: 0 },
  { id: 'a', parentId: 'root', depth: 1 },
  { id: 'a1', parentId: 'a', depth: 2 },
  { id: 'a1x', parentId: 'a1', depth: 3 },
  { id: 'a2', parentId: 'a', depth: 2 },
  { id: 'b', parentId: 'root', depth: 1 },
];
const ids = (list: { id: string }[]) => list.map((t) => t.id);

describe('tenant tree', () => {
  it('finds the root and the folding parents', () => {
    expect(rootIdOf(tree)).toBe('root');
    expect(rootIdOf([])).toBe('');
    expect(rootIdOf([{ id: 'x', parentId: 'gone', depth: 1 }])).toBe('');
    expect([...parentIds(tree)].sort()).toEqual(['a', 'a1', 'root']);
    // A parent id that is not in the list makes no one a parent.
    expect(parentIds([{ id: 'x', parentId: 'gone', depth: 1 }]).size).toBe(0);
  });

  it('counts descendants recursively', () => {
    const counts = descendantCounts(tree);
    expect(Object.fromEntries(counts)).toEqual({ root: 5, a: 3, a1: 1, a1x: 0, a2: 0, b: 0 });
  });

  it.each([
    { collapsed: [], visible: ['root', 'a', 'a1', 'a1x', 'a2', 'b'] },
    { collapsed: ['a1'], visible: ['root', 'a', 'a1', 'a2', 'b'] },
    { collapsed: ['a'], visible: ['root', 'a', 'b'] },
    // A folded node under a folded ancestor stays hidden with it.
    { collapsed: ['a', 'a1'], visible: ['root', 'a', 'b'] },
    { collapsed: ['root'], visible: ['root'] },
    // Folded ids that no longer exist are harmless.
    { collapsed: ['gone'], visible: ['root', 'a', 'a1', 'a1x', 'a2', 'b'] },
  ])('folding $collapsed leaves $visible', ({ collapsed, visible }) => {
    expect(ids(visibleTenants(tree, new Set(collapsed)))).toEqual(visible);
  });

  it('survives a parent cycle in bad data', () => {
    const loop = [
      { id: 'x', parentId: 'y', depth: 1 },
      { id: 'y', parentId: 'x', depth: 1 },
    ];
    expect(ids(visibleTenants(loop, new Set(['z'])))).toEqual(['x', 'y']);
    expect(ids(visibleTenants(loop, new Set(['x'])))).toEqual(['x']);
    expect(descendantCounts(loop).get('x')).toBeGreaterThanOrEqual(0);
  });

  it('knows when everything is folded', () => {
    const parents = parentIds(tree);
    expect(allFolded(parents, new Set())).toBe(false);
    expect(allFolded(parents, new Set(['root', 'a']))).toBe(false);
    expect(allFolded(parents, new Set(['root', 'a', 'a1']))).toBe(true);
    expect(allFolded(new Set(), new Set())).toBe(false);
  });

  it('searches names and domains', () => {
    expect(tenantSearchText({ name: 'Acme', domains: ['acme.test', 'acme.example'] })).toBe(
      'Acme acme.test acme.example',
    );
    expect(tenantSearchText({ name: 'Solo', domains: [] })).toBe('Solo ');
  });

  it('parses domains trimmed, lower-cased and without empty pieces', () => {
    expect(parseDomains('  Acme.TEST , ,beta.example,, ')).toEqual(['acme.test', 'beta.example']);
    expect(parseDomains('')).toEqual([]);
    // Duplicates and odd forms are the server's business.
    expect(parseDomains('a.test, A.test, not a domain')).toEqual(['a.test', 'a.test', 'not a domain']);
  });
});
