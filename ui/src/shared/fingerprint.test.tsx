// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { cleanup, render, screen } from '@testing-library/preact';
import { Fingerprint, keyFingerprint, keyFingerprints } from './fingerprint';

afterEach(cleanup);

// The same keys and fingerprints as the console core's test, worked out with sha256sum.
const COUNTING = 'AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8='; // bytes 0, 1, …, 31
const FORTY_TWOS = 'QkJCQkJCQkJCQkJCQkJCQkJCQkJCQkJCQkJCQkJCQkI='; // 32 × 0x42

describe('keyFingerprint', () => {
  it('matches the fixed vectors', async () => {
    expect(await keyFingerprint(COUNTING)).toBe('630d cd29 66c4 3366 9112 5448 bbb2 5b4f');
    expect(await keyFingerprint(FORTY_TWOS)).toBe('425e d4e4 a36b 30ea 21b9 0e21 c712 c649');
  });

  it.each([
    ['31 bytes', 'AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=='],
    ['33 bytes', 'AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA'],
    ['not Base64', 'AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8!'],
    ['URL-safe alphabet', 'AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh_='],
    ['empty', ''],
  ])('gives none for %s', async (_, key) => {
    expect(await keyFingerprint(key)).toBeNull();
  });
});

describe('keyFingerprints', () => {
  it('answers each key in order, over several batches and again from memory', async () => {
    const keys = Array.from({ length: 1201 }, (_, i) => (i % 3 === 0 ? COUNTING : i % 3 === 1 ? FORTY_TWOS : 'short'));
    const each = await Promise.all(keys.map((k) => keyFingerprint(k)));
    expect(await keyFingerprints(keys)).toEqual(each);
    expect(await keyFingerprints([...keys].reverse())).toEqual([...each].reverse());
    expect(await keyFingerprints([])).toEqual([]);
  });
});

describe('Fingerprint', () => {
  it('shows the fingerprint, or why there is none', async () => {
    render(
      <>
        <Fingerprint publicKey={COUNTING} />
        <Fingerprint publicKey={null} />
        <Fingerprint publicKey="short" />
      </>,
    );
    expect(await screen.findByText('630d cd29 66c4 3366 9112 5448 bbb2 5b4f')).toBeTruthy();
    expect(screen.getByText('no key')).toBeTruthy();
    expect(await screen.findByText('unreadable key')).toBeTruthy();
  });
});
