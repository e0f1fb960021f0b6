// Fractal value noise that moves the honeycomb's corners. Pure functions of position and
// time, so corners shared by neighbouring hexagons stay joined.

/** Hash of an integer lattice point to [0, 1], in wrapping 32-bit arithmetic. */
export function latticeHash(i: number, j: number): number {
  let h = (Math.imul(i, 374761393) + Math.imul(j, 668265263)) | 0;
  h = Math.imul(h ^ (h >> 13), 1274126177);
  h = h ^ (h >> 16);
  return (h >>> 0) / 4294967295;
}

const smooth = (t: number) => t * t * (3 - 2 * t);

export function valueNoise(x: number, y: number): number {
  const i = Math.floor(x);
  const j = Math.floor(y);
  const u = smooth(x - i);
  const v = smooth(y - j);
  const a = latticeHash(i, j);
  const b = latticeHash(i + 1, j);
  const c = latticeHash(i, j + 1);
  const d = latticeHash(i + 1, j + 1);
  return a + (b - a) * u + (c - a) * v + (a - b - c + d) * u * v;
}

/** Four octaves of value noise; lies in [0, 0.9375]. */
export function fractalNoise(x: number, y: number): number {
  let sum = 0;
  let amp = 0.5;
  let scale = 1;
  for (let k = 0; k < 4; k++) {
    sum += amp * valueNoise(x * scale, y * scale);
    amp *= 0.5;
    scale *= 2;
  }
  return sum;
}

/** x of a point moved by the noise field at time offset m (frequency f, amplitude a). */
export function displaceX(px: number, py: number, m: number, f: number, a: number): number {
  return px + (fractalNoise(px * f + m, py * f) - 0.5) * 2 * a;
}

/** y of a point moved by the noise field at time offset m (frequency f, amplitude a). */
export function displaceY(px: number, py: number, m: number, f: number, a: number): number {
  return py + (fractalNoise(px * f + 9.1, py * f - m) - 0.5) * 2 * a;
}

/** A point moved by the noise field at time offset m (frequency f, amplitude a). */
export function displace(px: number, py: number, m: number, f: number, a: number): [number, number] {
  return [displaceX(px, py, m, f, a), displaceY(px, py, m, f, a)];
}

/**
 * fractalNoise(x, y), the very same number, computed along with its slope in x (alongX) or in
 * y, which `noiseSlope` holds afterwards. The frame loop uses the slope to tell how long the
 * points cannot move far.
 */
export function fractalNoiseWithSlope(x: number, y: number, alongX: boolean): number {
  let sum = 0;
  let slope = 0;
  let amp = 0.5;
  let scale = 1;
  for (let k = 0; k < 4; k++) {
    const sx = x * scale;
    const sy = y * scale;
    const i = Math.floor(sx);
    const j = Math.floor(sy);
    const fx = sx - i;
    const fy = sy - j;
    const u = smooth(fx);
    const v = smooth(fy);
    const a = latticeHash(i, j);
    const b = latticeHash(i + 1, j);
    const c = latticeHash(i, j + 1);
    const d = latticeHash(i + 1, j + 1);
    sum += amp * (a + (b - a) * u + (c - a) * v + (a - b - c + d) * u * v);
    slope += alongX
      ? amp * scale * (b - a + (a - b - c + d) * v) * 6 * fx * (1 - fx)
      : amp * scale * (c - a + (a - b - c + d) * u) * 6 * fy * (1 - fy);
    amp *= 0.5;
    scale *= 2;
  }
  noiseSlope = slope;
  return sum;
}

/** The slope of the last fractalNoiseWithSlope. */
export let noiseSlope = 0;

/**
 * How fast the slope of fractalNoise can change, along x or y, per unit: each octave's second
 * derivative is at most 0.5^(k+1) · 4^k · 6 (the smoothstep's steepest bend), 45 for all four.
 */
export const NOISE_BEND = 45;
