// Key fingerprints an administrator compares with what the user's device shows: the first
// 16 bytes of SHA-256 over the raw 32-byte public key, as eight groups of four lower-case hex
// digits separated by spaces. Computed here so the commands' answers stay as the server sent them.
import { useEffect, useState } from 'preact/hooks';

const KEY_BYTES = 32;

function decodeBase64(text: string): Uint8Array<ArrayBuffer> | null {
  // Standard Base64 with padding, the form the server uses for keys.
  if (!/^(?:[A-Za-z0-9+/]{4})*(?:[A-Za-z0-9+/]{2}==|[A-Za-z0-9+/]{3}=)?$/.test(text)) return null;
  try {
    const raw = atob(text);
    const out = new Uint8Array(raw.length);
    for (let i = 0; i < raw.length; i++) out[i] = raw.charCodeAt(i);
    return out;
  } catch {
    return null;
  }
}

/** The fingerprint of a Base64 public key, or null when it is not 32 bytes of Base64. */
export async function keyFingerprint(publicKey: string): Promise<string | null> {
  const key = decodeBase64(publicKey);
  if (!key || key.length !== KEY_BYTES) return null;
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', key));
  const groups: string[] = [];
  for (let i = 0; i < 16; i += 2) {
    groups.push(((digest[i] << 8) | digest[i + 1]).toString(16).padStart(4, '0'));
  }
  return groups.join(' ');
}

// Fingerprints already worked out, by key: each refresh of a list of thousands lists the same keys.
const known = new Map<string, string | null>();
const KNOWN_MAX = 250_000;
// Keys digested between two turns of the page, so typing and clicks are not held up.
const BATCH = 500;

// A turn of the event loop that timers' throttling in a hidden tab does not stretch.
function nextTurn(): Promise<void> {
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    channel.port2.postMessage(null);
  });
}

/** The fingerprints of many keys, in their order: known ones at once, the rest a batch at a time. */
export async function keyFingerprints(keys: readonly string[]): Promise<(string | null)[]> {
  const out = new Array<string | null>(keys.length).fill(null);
  const missing: number[] = [];
  for (let i = 0; i < keys.length; i += 1) {
    const print = known.get(keys[i]);
    if (print === undefined) missing.push(i);
    else out[i] = print;
  }
  for (let start = 0; start < missing.length; start += BATCH) {
    if (start > 0) await nextTurn();
    const part = missing.slice(start, start + BATCH);
    const prints = await Promise.all(part.map((i) => keyFingerprint(keys[i])));
    if (known.size + part.length > KNOWN_MAX) known.clear();
    part.forEach((i, k) => {
      out[i] = prints[k];
      known.set(keys[i], prints[k]);
    });
  }
  return out;
}

type Computed = { key: string; text: string | null };

/** The fingerprint once computed: undefined while it is being worked out. */
export function useFingerprint(publicKey: string | null | undefined): string | null | undefined {
  const [computed, setComputed] = useState<Computed | null>(null);
  useEffect(() => {
    if (!publicKey) return;
    let live = true;
    keyFingerprint(publicKey).then(
      (text) => live && setComputed({ key: publicKey, text }),
      () => live && setComputed({ key: publicKey, text: null }),
    );
    return () => {
      live = false;
    };
  }, [publicKey]);
  if (!publicKey) return null;
  return computed && computed.key === publicKey ? computed.text : undefined;
}

/** A key's fingerprint in monospace, or why there is none. */
export function Fingerprint({ publicKey }: { publicKey: string | null | undefined }) {
  const text = useFingerprint(publicKey);
  if (!publicKey) return <span class="faint">no key</span>;
  if (text === undefined) return <span class="faint">…</span>;
  if (text === null) return <span class="faint">unreadable key</span>;
  return (
    <span class="mono fingerprint" data-fingerprint={text}>
      {text}
    </span>
  );
}
