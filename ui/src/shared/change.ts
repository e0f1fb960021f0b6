import { errorText } from './errors';
import { notify } from './toast';

/**
 * Every change in the views goes this way: on success an info toast and a refresh of the
 * shared lists, on failure the error as a toast and nothing else. Resolves true on success.
 */
export async function runChange(call: () => Promise<unknown>, message: string, refresh: () => void): Promise<boolean> {
  try {
    await call();
  } catch (e) {
    notify(errorText(e), 'error');
    return false;
  }
  notify(message, 'info');
  refresh();
  return true;
}
