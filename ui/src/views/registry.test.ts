import { describe, expect, it } from 'vitest';
import { VIEWS } from './registry';

describe('views registry', () => {
  it.each(['key', 'label', 'go'] as const)('gives each view its own %s', (field) => {
    const values = VIEWS.map((v) => v[field]);
    expect(new Set(values).size).toBe(values.length);
  });

  it('opens each view with one lower-case letter after g', () => {
    for (const v of VIEWS) expect(v.go).toMatch(/^[a-z]$/);
  });
});
