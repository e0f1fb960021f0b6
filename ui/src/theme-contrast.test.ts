// Contrast of the theme's text, focus ring and control edges on every panel they are drawn
// on, worked out from the stylesheets themselves so a change of colour is checked at once.
import { describe, expect, it } from 'vitest';
import styles from './styles.css?raw';
import views from './views/views.css?raw';
import palette from './palette/palette.css?raw';

type Rgba = [number, number, number, number];

const sheets = [styles, views, palette].join('\n').replace(/\/\*[\s\S]*?\*\//g, '');

function customProperties(css: string): Map<string, string> {
  const root = /:root\s*\{([^}]*)\}/.exec(css);
  if (!root) throw new Error('no :root rule');
  const props = new Map<string, string>();
  for (const m of root[1].matchAll(/(--[\w-]+)\s*:\s*([^;]+);/g)) props.set(m[1], m[2].trim());
  return props;
}

const props = customProperties(styles);

/** A declaration of the rule whose selector list holds exactly `selector`. */
function declaration(selector: string, property: string): string {
  for (const m of sheets.matchAll(/([^{}]+)\{([^}]*)\}/g)) {
    const selectors = m[1].split(',').map((s) => s.trim().replace(/\s+/g, ' '));
    if (!selectors.includes(selector)) continue;
    const decl = new RegExp(`(?:^|[;\\s])${property}\\s*:\\s*([^;]+)`).exec(m[2]);
    if (decl) return decl[1].trim();
  }
  throw new Error(`no ${property} in a rule for ${selector}`);
}

function parseColor(text: string): Rgba {
  const value = text.replace(/var\((--[\w-]+)\)/g, (_, name: string) => {
    const v = props.get(name);
    if (v === undefined) throw new Error(`unknown property ${name}`);
    return v;
  });
  // The first colour in the value, in either notation.
  const m = /#([0-9a-f]{6})\b|rgba?\(\s*([\d.]+)\s*,\s*([\d.]+)\s*,\s*([\d.]+)\s*(?:,\s*([\d.]+))?\s*\)/i.exec(value);
  if (!m) throw new Error(`not a colour: ${text}`);
  if (m[1]) return [0, 2, 4].map((at) => parseInt(m[1].slice(at, at + 2), 16)).concat(1) as Rgba;
  return [Number(m[2]), Number(m[3]), Number(m[4]), m[5] === undefined ? 1 : Number(m[5])];
}

/** Layers painted bottom first; answers the opaque colour seen. */
function composite(layers: Rgba[]): Rgba {
  let seen: Rgba = [0, 0, 0, 1];
  for (const [r, g, b, a] of layers)
    seen = [r * a + seen[0] * (1 - a), g * a + seen[1] * (1 - a), b * a + seen[2] * (1 - a), 1];
  return seen;
}

function luminance([r, g, b]: Rgba): number {
  const lin = (c: number) => {
    const s = c / 255;
    return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
}

function contrast(a: Rgba, b: Rgba): number {
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

const prop = (name: string) => parseColor(`var(${name})`);
const background = (selector: string) => parseColor(declaration(selector, 'background'));

// The panels, each as the layers under its text.
const page = [prop('--bg0')];
const card = [...page, background('.card')];
const panels: Record<string, Rgba[]> = {
  page,
  // The amber glow at the top of the page, at its strongest.
  'page top': [...page, parseColor(declaration('body', 'background'))],
  table: [...page, background('.table')],
  'highlighted row': [...page, background('.table'), background('tr.row-highlight > td')],
  'active tenant row': [...page, background('.table'), background('.row-active > td')],
  card,
  'card body': [...card, background('.card-body')],
  'card head under the pointer': [...card, prop('--bg2')],
  'sign-in card': [...page, background('.signin-card')],
  dialog: [...page, background('.overlay'), background('.dialog')],
  'picker menu': [...card, background('.picker-menu')],
  input: [...card, background('.input')],
};
// Where a few pieces are drawn on the lighter grounds.
const raised: Record<string, Rgba[]> = {
  'chip and toast': [prop('--bg3')],
  'palette option in focus': [...panels.dialog, background('.palette-option.active')],
  'picker option in focus': [...panels['picker menu'], prop('--bg3')],
};

type Case = [what: string, colour: Rgba, grounds: Record<string, Rgba[]>, minimum: number];

const TEXT = 4.5;
const NON_TEXT = 3;
const cases: Case[] = [
  ['ink', prop('--ink'), { ...panels, ...raised }, TEXT],
  ['muted text', prop('--muted'), { ...panels, ...raised }, TEXT],
  ['faint text', prop('--faint'), panels, TEXT],
  ['amber text', prop('--amber'), { ...panels, ...raised }, TEXT],
  ['danger text', prop('--danger'), { ...panels, ...raised, 'error box': [...page, background('.error-box')] }, TEXT],
  ['ok text', prop('--ok'), panels, TEXT],
  ['primary button text', prop('--amber-ink'), { 'primary button': [prop('--amber')] }, TEXT],
  ['focus ring', parseColor(declaration(':focus-visible', 'outline')), { ...panels, ...raised }, NON_TEXT],
  ['control edge', parseColor(declaration('.input', 'border')), panels, NON_TEXT],
];

describe('theme contrast', () => {
  it.each(cases)('%s', (_what, colour, grounds, minimum) => {
    const low: string[] = [];
    for (const [name, layers] of Object.entries(grounds)) {
      const ground = composite(layers);
      const ratio = contrast(composite([...layers, colour]), ground);
      if (ratio < minimum) low.push(`${name}: ${ratio.toFixed(2)}`);
    }
    expect(low).toEqual([]);
  });

  it('keeps faint text off the lighter grounds, where it is drawn muted instead', () => {
    for (const selector of ['.palette-option.active .palette-kind', '.picker-option.active .picker-fingerprint'])
      expect(declaration(selector, 'color')).toBe('var(--muted)');
  });

  it('works out contrast as WCAG does', () => {
    expect(contrast([0, 0, 0, 1], [255, 255, 255, 1])).toBeCloseTo(21, 5);
    expect(contrast([119, 119, 119, 1], [255, 255, 255, 1])).toBeCloseTo(4.48, 2);
    expect(
      composite([
        [255, 255, 255, 1],
        [0, 0, 0, 0.5],
      ])[0],
    ).toBeCloseTo(127.5, 5);
    expect(parseColor('linear-gradient(rgba(1, 2, 3, .5) 0, transparent), #ffffff')).toEqual([1, 2, 3, 0.5]);
  });
});
