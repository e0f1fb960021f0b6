// The calls only the window answers, beside AdminApi (api.ts): the shell takes them on its own
// thread and they never reach the command table. A browser tab has no host.
import { HOST_CALLS } from './generated/page-contract';

/** What the window answers host_capabilities. */
export interface HostCapabilities {
  saveFile?: unknown;
}

/** A host_save_file call: the whole file, or one piece of it (`more` on all but the last). */
export interface SaveFileCall {
  suggestedName: string;
  text: string;
  piece?: number;
  more?: boolean;
}

/** The host of this page, or null in a browser tab. */
export function hostApi() {
  const invoke = window.__quillet?.invoke;
  if (typeof invoke !== 'function') return null;
  return {
    capabilities: () => invoke(HOST_CALLS.capabilities, {}) as Promise<HostCapabilities | null>,
    saveFile: (args: SaveFileCall) => invoke(HOST_CALLS.saveFile, { ...args }),
  };
}
export type HostApi = NonNullable<ReturnType<typeof hostApi>>;
