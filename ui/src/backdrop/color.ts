// The backdrop's colours, read from the theme's custom properties.
export type Rgb = [number, number, number];

export const FALLBACK_COLOR: Rgb = [94, 234, 212];

/** "#rrggbb", "#rgb" (any case), or the first three decimal integers as in "rgb(1, 2, 3)". */
export function parseColor(text: string): Rgb | null {
  const s = text.trim();
  const hex = /^#([0-9a-f]{6}|[0-9a-f]{3})$/i.exec(s);
  if (hex) {
    const digits = hex[1].length === 3 ? hex[1].replace(/./g, (d) => d + d) : hex[1];
    return [0, 2, 4].map((at) => parseInt(digits.slice(at, at + 2), 16)) as Rgb;
  }
  const dec = /(\d+)[\s,]+(\d+)[\s,]+(\d+)/.exec(s);
  if (dec) return [Number(dec[1]), Number(dec[2]), Number(dec[3])];
  return null;
}

/** `--accent` when it is set, else `--amber`; the fallback when the chosen one does not parse. */
export function backdropColor(accent: string, amber: string): Rgb {
  const chosen = accent.trim() !== '' ? accent : amber;
  return parseColor(chosen) ?? FALLBACK_COLOR;
}

/** Each channel moved the given share of the way to white. */
export function lighten(c: Rgb, amount = 0.4): Rgb {
  return c.map((v) => Math.round(v + (255 - v) * amount)) as Rgb;
}

export function rgba(c: Rgb, alpha: number): string {
  return `rgba(${c[0]}, ${c[1]}, ${c[2]}, ${alpha})`;
}
