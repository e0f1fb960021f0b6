// Loads where a later one overtakes an earlier (another organisation, another filter).
import { useCallback, useRef } from 'preact/hooks';
import { errorText } from './errors';
import { notify } from './toast';

export type LatestLoad = <T>(call: () => Promise<T>, apply: (answer: T) => void) => Promise<boolean>;

/**
 * Runs loads of which only the latest counts: an overtaken load's answer and error are
 * dropped, the latest's answer goes to `apply` and its error shows as a toast. Each run
 * resolves true when its load was still the latest as it ended.
 */
export function useLatestLoad(): LatestLoad {
  const latest = useRef(0);
  return useCallback(async <T>(call: () => Promise<T>, apply: (answer: T) => void) => {
    const ticket = ++latest.current;
    try {
      const answer = await call();
      if (ticket === latest.current) apply(answer);
    } catch (e) {
      if (ticket === latest.current) notify(errorText(e), 'error');
    }
    return ticket === latest.current;
  }, []);
}
