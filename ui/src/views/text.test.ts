import { describe, expect, it } from 'vitest';
import { countOf, numberOr } from './text';

describe('text helpers', () => {
  it.each([
    [0, '0 items'],
    [1, '1 item'],
    [2, '2 items'],
  ])('%i gives %s', (n, text) => {
    expect(countOf(n, 'item')).toBe(text);
  });

  it.each([
    ['', 10, 10],
    ['0', 10, 10],
    ['abc', 8, 8],
    ['200', 10, 200],
    ['12', 0, 12],
    ['', 0, 0],
    ['-3', 10, -3],
  ])('number field %j with default %i stores %i', (text, fallback, value) => {
    expect(numberOr(text, fallback)).toBe(value);
  });
});
