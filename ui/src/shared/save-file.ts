// Saving a file the page made. The window offers its own save dialog through two calls that
// only it answers; a browser tab (or a window without them) gets an ordinary download.

export type SaveOutcome =
  { kind: 'saved'; name: string } | { kind: 'downloaded'; name: string } | { kind: 'cancelled' };

let nativeSave: Promise<boolean> | null = null;

// The window reads one call of at most 16 MiB of JSON; the file travels inside it, escaped.
export const HOST_SAVE_LIMIT = (16 << 20) - 4096;

/** Whether the host has a native save dialog; asked once per page. */
export function hostCanSave(): Promise<boolean> {
  const invoke = window.__quillet?.invoke;
  if (typeof invoke !== 'function') return Promise.resolve(false);
  nativeSave ??= invoke('host_capabilities', {}).then(
    (answer) => !!answer && typeof answer === 'object' && (answer as { saveFile?: unknown }).saveFile === true,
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

/** Asks where to save (window) or downloads (browser). A failed write rejects with its text. */
export async function saveTextFile(suggestedName: string, text: string, type: string): Promise<SaveOutcome> {
  const invoke = window.__quillet?.invoke;
  if (typeof invoke === 'function' && (await hostCanSave())) {
    const size = new TextEncoder().encode(JSON.stringify(text)).length;
    if (size > HOST_SAVE_LIMIT) {
      const mib = (size / (1 << 20)).toFixed(1);
      throw new Error(`the file is too large to save from the window (${mib} MiB, at most 16 MiB)`);
    }
    const answer = (await invoke('host_save_file', { suggestedName, text })) as { saved?: unknown; name?: unknown };
    if (answer && answer.saved === true) {
      return { kind: 'saved', name: typeof answer.name === 'string' ? answer.name : suggestedName };
    }
    return { kind: 'cancelled' };
  }
  download(suggestedName, text, type);
  return { kind: 'downloaded', name: suggestedName };
}
