// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { WINDOW_VISIBILITY_EVENT } from '../backdrop/frame-loop';
import { CONSOLE_LOCKED_EVENT } from '../lock/lock-events';
import { tellConsoleLocked, tellWindowVisibility } from './page-notices';

// Every event dispatched on a fresh target, as its type and detail.
function heard(type: string, tell: (host: EventTarget) => void): unknown[] {
  const host = new EventTarget();
  const events: unknown[] = [];
  host.addEventListener(type, (event) => events.push(event instanceof CustomEvent ? event.detail : null));
  tell(host);
  return events;
}

describe('page notices', () => {
  it.each(['hidden', 'visible'] as const)('tells the backdrop the window is %s', (visibility) => {
    expect(heard(WINDOW_VISIBILITY_EVENT, (host) => tellWindowVisibility(host, visibility))).toEqual([visibility]);
  });

  it('tells the lock screen the console is locked, with nothing else', () => {
    expect(heard(CONSOLE_LOCKED_EVENT, tellConsoleLocked)).toEqual([null]);
  });
});
