// Whether the typed server and address offer single sign-on, asked a moment after typing stops.
import { useEffect, useRef, useState } from 'preact/hooks';
import { AdminApi } from '../api';
import type { SsoAvailability } from '../types';

export const PROBE_DELAY_MS = 400;

export function providerName(provider: string): string {
  if (provider === 'entra') return 'Microsoft';
  if (provider === 'okta') return 'Okta';
  return 'your provider';
}

/** Whether the typed texts are worth asking the server about single sign-on. */
export function probeWorthy(server: string, email: string): boolean {
  return server.trim().length >= 4 && email.trim().includes('@');
}

/**
 * Asks about single sign-on 400 ms after the last change of either text; an answer for
 * texts that have changed since is dropped. Failures stay silent.
 */
export function useSsoProbe(server: string, email: string): SsoAvailability | null {
  const [probe, setProbe] = useState<SsoAvailability | null>(null);
  const asked = useRef(0);
  useEffect(() => {
    const ticket = ++asked.current;
    if (!probeWorthy(server, email)) {
      setProbe(null);
      return;
    }
    const timer = setTimeout(() => {
      AdminApi.adminSsoAvailability(server.trim(), email.trim()).then(
        (answer) => {
          if (ticket !== asked.current) return;
          setProbe(
            answer && answer.enabled === true
              ? { enabled: true, required: answer.required === true, provider: String(answer.provider ?? '') }
              : null,
          );
        },
        () => {
          if (ticket === asked.current) setProbe(null);
        },
      );
    }, PROBE_DELAY_MS);
    return () => clearTimeout(timer);
  }, [server, email]);
  return probe;
}
