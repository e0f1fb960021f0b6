// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { frameOf, installInvoke, type Invoke } from './invoke-script';

const text = (bytes: Uint8Array) => new TextDecoder().decode(bytes);

// A page world with the invoke script installed, and every frame the relay would see.
function page() {
  const host = new EventTarget();
  installInvoke(host);
  const frames: string[] = [];
  host.addEventListener('quillet:call', (event) => frames.push(text((event as CustomEvent<Uint8Array>).detail)));
  const reply = (detail: unknown) => host.dispatchEvent(new CustomEvent('quillet:reply', { detail }));
  const { invoke } = (host as unknown as { __quillet: { invoke: Invoke } }).__quillet;
  return { host, frames, reply, invoke };
}

describe('frameOf', () => {
  it.each([
    ['an object', { email: 'zoë@acme.test' }, '7 12 admin_status {"email":"zoë@acme.test"}'],
    ['no arguments object', 'not an object', '7 12 admin_status '],
    ['an array', [1, 2], '7 12 admin_status '],
    ['bytes', new Uint8Array(2), '7 12 admin_status '],
  ])('frames %s as id, name length, name and the arguments JSON', (_, args, expected) => {
    expect(text(frameOf(7, 'admin_status', args))).toBe(expected);
  });

  it('counts the name in UTF-8 bytes', () => {
    expect(text(frameOf(1, 'é', {}))).toBe('1 2 é {}');
  });
});

describe('installInvoke', () => {
  it('defines a frozen __quillet that cannot be replaced', () => {
    const { host } = page();
    const descriptor = Object.getOwnPropertyDescriptor(host, '__quillet');
    expect(descriptor).toMatchObject({ writable: false, enumerable: false, configurable: false });
    expect(Object.isFrozen(descriptor?.value)).toBe(true);
    expect(() => installInvoke(host)).toThrow(TypeError);
  });

  it('sends each call with its own id, zeroes the frame once sent and settles by id', async () => {
    const { host, frames, reply, invoke } = page();
    const seen: Uint8Array[] = [];
    host.addEventListener('quillet:call', (event) => seen.push((event as CustomEvent<Uint8Array>).detail));
    const first = invoke('admin_status');
    const second = invoke('sign_in', { password: 'hunter2' });
    expect(frames).toEqual(['1 12 admin_status {}', '2 7 sign_in {"password":"hunter2"}']);
    expect(seen.every((frame) => frame.every((byte) => byte === 0))).toBe(true);
    reply('2 {"ok":{"signedIn":true}}');
    reply('1 {"ok":null}');
    await expect(second).resolves.toEqual({ signedIn: true });
    await expect(first).resolves.toBeNull();
  });

  it.each([
    ['an error text', '1 {"err":"not signed in"}', 'not signed in'],
    ['no ok and no error text', '1 {"err":5}', 'the window gave no answer'],
    ['a bare value', '1 null', 'the window gave no answer'],
    ['text that is not JSON', '1 {oops', /JSON/],
  ])('rejects an answer with %s', async (_, answer, message) => {
    const { reply, invoke } = page();
    const call = invoke('admin_status');
    reply(answer);
    await expect(call).rejects.toThrow(message);
  });

  it('ignores answers for no pending call and answers without an id', async () => {
    const { reply, invoke } = page();
    const call = invoke('admin_status');
    for (const stray of [42, '1', '9 {"ok":1}', '']) reply(stray);
    reply('1 {"ok":"first"}');
    reply('1 {"ok":"again"}');
    await expect(call).resolves.toBe('first');
  });

  it.each([
    ['a command', 'admin_status', 1 << 20],
    ['a save', 'host_save_file', 16 << 20],
  ])('refuses %s beyond its limit before sending anything', async (_, name, limit) => {
    const { frames, invoke } = page();
    const padding = (size: number) => ({ text: 'x'.repeat(size) });
    const overhead = frameOf(1, name, padding(0)).length;
    await expect(invoke(name, padding(limit - overhead + 1))).rejects.toThrow('invalid bridge call: too large');
    expect(frames).toEqual([]);
    const fits = invoke(name, padding(limit - overhead - 8));
    expect(frames).toHaveLength(1);
    void fits;
  });
});
