import { describe, expect, it } from 'vitest';
import { VIEWS } from './registry';
import { VIEW_TABS } from './view-list';

describe('views registry', () => {
  it.each(['key', 'label', 'go'] as const)('gives each view its own %s', (field) => {
    const values = VIEWS.map((v) => v[field]);
    expect(new Set(values).size).toBe(values.length);
  });

  it('declares the views of the tab list, in its order', () => {
    expect(VIEWS.map(({ key, label, go }) => ({ key, label, go }))).toEqual(VIEW_TABS);
  });

  it('opens each view with one lower-case letter after g', () => {
    for (const v of VIEWS) expect(v.go).toMatch(/^[a-z]$/);
  });
});
