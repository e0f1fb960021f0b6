// @vitest-environment jsdom
import { describe, expect, it, vi } from 'vitest';
import { fireEvent, render, screen, waitFor } from '@testing-library/preact';
import { api, setUpViewTests, user } from '../views/test-support';
import type { KeyPins, User } from '../types';

vi.mock('../api', async () => ({ AdminApi: (await import('../views/test-support')).api }));
vi.mock('./toast', async () => ({ notify: (await import('../views/test-support')).notify }));
// A fingerprint that names its key, so the cases read plainly.
vi.mock('./fingerprint', () => ({
  keyFingerprints: (keys: readonly string[]) => Promise.resolve(keys.map((k) => `fp-${k}`)),
}));

import { AcceptKeyDialog, OwnKeyNotice, personOf, useKeyChanges, type KeyChange } from './key-pins';

setUpViewTests();

function Changes({ users }: { users: User[] }) {
  const { changes } = useKeyChanges(users);
  return <div data-changes={[...changes.keys()].sort().join(',')} />;
}

describe('useKeyChanges', () => {
  it('holds each listed account to the pin of the person: its own, or its e-mail under another id', async () => {
    const pins: KeyPins = {
      u1: { fingerprint: 'fp-k1', since: '2027-01-01', email: 'Bob@acme.test' },
      u2: { fingerprint: 'fp-k2', since: '2027-01-01', email: 'carol@acme.test' },
    };
    api.pinnedKeys.mockResolvedValue(pins);
    const users = [
      user('u1', 'bob@acme.test', 'user', { publicKey: 'k1' }), // pinned, same key and person
      user('u9', ' BOB@acme.test ', 'user', { publicKey: 'kX' }), // re-created under a new id
      user('u8', 'bob@acme.test', 'user', { publicKey: 'k1' }), // a new id with the person's key
      user('u2', 'mallory@acme.test', 'user', { publicKey: 'k2' }), // the pinned id, another e-mail
      user('u3', 'dan@acme.test', 'user', { publicKey: 'k3' }), // never seen
    ];
    const { container } = render(<Changes users={users} />);
    await waitFor(() => expect(container.querySelector('[data-changes]')?.getAttribute('data-changes')).toBe('u2,u9'));
  });

  it('compares e-mails as the directory does', () => {
    expect(personOf('  Bob@ACME.test ')).toBe('bob@acme.test');
  });
});

describe('AcceptKeyDialog', () => {
  const change = (key: string): KeyChange => ({
    pinned: 'fp-old',
    since: '2027-01-01',
    listed: `fp-${key}`,
    listedKey: key,
    email: 'bob@acme.test',
  });

  it('pins exactly the key it shows, and asks again when the list changes while open', async () => {
    const stale = user('u9', 'bob@acme.test', 'user', { publicKey: 'k-at-click' });
    const onAccepted = vi.fn();
    const { rerender } = render(
      <AcceptKeyDialog user={stale} change={change('k1')} onAccepted={onAccepted} onClose={() => {}} />,
    );
    expect(document.querySelector('[data-listed-changed]')).toBeNull();
    rerender(<AcceptKeyDialog user={stale} change={change('k2')} onAccepted={onAccepted} onClose={() => {}} />);
    expect(document.querySelector('[data-listed-fingerprint]')?.textContent).toBe('fp-k2');
    expect(document.querySelector('[data-listed-changed]')).not.toBeNull();
    api.acceptSharingKey.mockResolvedValue({ fingerprint: 'fp-k2', since: '2027-01-04' });
    fireEvent.click(screen.getByRole('button', { name: 'Accept the new key' }));
    await waitFor(() => expect(onAccepted).toHaveBeenCalledWith('k2'));
    expect(api.acceptSharingKey).toHaveBeenCalledWith('u9', 'k2', 'bob@acme.test');
  });
});

describe('OwnKeyNotice', () => {
  it('flags the own account listed, by id or by e-mail, with a key the console does not hold', async () => {
    api.ownSharingKey.mockResolvedValue({ userId: 'me', email: 'Me@acme.test', publicKey: 'k-own' });
    const { rerender } = render(<OwnKeyNotice users={[user('me', 'me@acme.test', 'user', { publicKey: 'k-own' })]} />);
    await waitFor(() => expect(api.ownSharingKey).toHaveBeenCalled());
    expect(document.querySelector('[data-own-key-replaced]')).toBeNull();
    rerender(
      <OwnKeyNotice
        users={[
          user('me', 'me@acme.test', 'user', { publicKey: 'k-own' }),
          user('u7', ' ME@acme.test', 'user', { publicKey: 'k-server' }),
        ]}
      />,
    );
    await waitFor(() =>
      expect(document.querySelector('[data-own-key-replaced]')?.textContent).toContain('ME@acme.test'),
    );
  });
});
