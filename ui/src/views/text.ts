// Small text helpers shared by the views.

/** "{n} {word}" with the singular only for exactly 1. */
export function countOf(n: number, singular: string, plural = `${singular}s`): string {
  return `${n} ${n === 1 ? singular : plural}`;
}

/** A number field's text as a number; zero or no number gives the fallback. */
export function numberOr(text: string, fallback: number): number {
  const n = Number(text.trim());
  return text.trim() === '' || !Number.isFinite(n) || n === 0 ? fallback : n;
}
