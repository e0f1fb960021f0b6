// Saving a file the page made. The window offers its own save dialog through two calls that
// only it answers; a browser tab (or a window without them) gets an ordinary download.

export type SaveOutcome =
  { kind: 'saved'; name: string } | { kind: 'downloaded'; name: string } | { kind: 'cancelled' };

import { MAX_SAVE_CALL_BYTES } from '../generated/page-contract';
import { hostApi, type HostApi } from '../host-api';

let nativeSave: Promise<boolean> | null = null;

// The window reads one save call of at most MAX_SAVE_CALL_BYTES of JSON, so a larger file goes
// in pieces that the window puts together before it asks where to save. A UTF-16 unit is at
// most six bytes of JSON (\u00XX), so a piece of an eighth of the limit leaves room for the
// call's other members even if every unit were escaped.
export const HOST_SAVE_PIECE = MAX_SAVE_CALL_BYTES / 8;

/** Whether the host has a native save dialog; asked once per page. */
export function hostCanSave(): Promise<boolean> {
  const host = hostApi();
  if (host === null) return Promise.resolve(false);
  nativeSave ??= host.capabilities().then(
    (answer) => !!answer && typeof answer === 'object' && answer.saveFile === true,
    () => false,
  );
  return nativeSave;
}

/** Forgets what the host said (tests swap hosts). */
export function forgetHost(): void {
  nativeSave = null;
}

function download(name: string, text: string, type: string): void {
  const url = URL.createObjectURL(new Blob([text], { type }));
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  link.rel = 'noopener';
  link.style.display = 'none';
  document.body.appendChild(link);
  link.click();
  link.remove();
  // The click has started the download; the address is not needed after this turn.
  setTimeout(() => URL.revokeObjectURL(url), 0);
}

// Where a piece ends: never between the two halves of a character outside the BMP.
function pieceEnd(text: string, start: number): number {
  const end = Math.min(text.length, start + HOST_SAVE_PIECE);
  const code = text.charCodeAt(end - 1);
  return end < text.length && code >= 0xd800 && code <= 0xdbff ? end - 1 : end;
}

async function sendToWindow(host: HostApi, suggestedName: string, text: string): Promise<unknown> {
  if (text.length <= HOST_SAVE_PIECE) return host.saveFile({ suggestedName, text });
  let piece = 0;
  for (let start = 0; ; piece++) {
    const end = pieceEnd(text, start);
    const more = end < text.length;
    const args = { suggestedName, text: text.slice(start, end), piece, ...(more ? { more: true } : {}) };
    const answer = (await host.saveFile(args)) as { received?: unknown } | null;
    if (!more) return answer;
    if (!answer || answer.received !== piece) throw new Error('the window did not take a piece of the file');
    start = end;
  }
}

/** Asks where to save (window) or downloads (browser). A failed write rejects with its text. */
export async function saveTextFile(suggestedName: string, text: string, type: string): Promise<SaveOutcome> {
  const host = hostApi();
  if (host !== null && (await hostCanSave())) {
    const answer = (await sendToWindow(host, suggestedName, text)) as { saved?: unknown; name?: unknown };
    if (answer && answer.saved === true) {
      return { kind: 'saved', name: typeof answer.name === 'string' ? answer.name : suggestedName };
    }
    return { kind: 'cancelled' };
  }
  download(suggestedName, text, type);
  return { kind: 'downloaded', name: suggestedName };
}
