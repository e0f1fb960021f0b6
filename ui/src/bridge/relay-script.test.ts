// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { installRelay, numberAt, type Post } from './relay-script';

const bytes = (text: string) => new TextEncoder().encode(text);

// The relay's world: what it posted to the window, and what it answered the page.
function relay(post: Post) {
  const host = new EventTarget();
  installRelay(host, post);
  const replies: string[] = [];
  host.addEventListener('quillet:reply', (event) => replies.push((event as CustomEvent<string>).detail));
  const call = (detail: unknown) => host.dispatchEvent(new CustomEvent('quillet:call', { detail }));
  const settled = () => new Promise((resolve) => setTimeout(resolve, 0));
  return { replies, call, settled };
}

describe('numberAt', () => {
  it.each([
    ['12 rest', 0, [12, 2]],
    ['x 12 rest', 2, [12, 4]],
    ['12', 0, [-1, 2]],
    [' 12', 0, [-1, 0]],
    ['1a ', 0, [-1, 1]],
    ['1234567890123456 ', 0, [-1, 15]],
  ])('reads %j from %i', (text, at, expected) => {
    expect(numberAt(bytes(text), at)).toEqual(expected);
  });
});

describe('installRelay', () => {
  it('posts a call as the numbers of its bytes, zeroes every copy and passes the framed answer back', async () => {
    const posted: unknown[] = [];
    const handedOver: number[][] = [];
    const { replies, call, settled } = relay((message) => {
      posted.push(Array.isArray(message) ? [...message] : message);
      if (Array.isArray(message)) handedOver.push(message);
      return Promise.resolve('{"ok":1}');
    });
    const frame = bytes('3 7 sign_in {"password":"hunter2"}');
    call(frame);
    await settled();
    expect(posted).toEqual([Array.from(bytes('7 sign_in {"password":"hunter2"}'))]);
    expect(frame.every((byte) => byte === 0)).toBe(true);
    expect(handedOver.flat().every((byte) => byte === 0)).toBe(true);
    expect(replies).toEqual(['3 {"ok":1}']);
  });

  it('posts a save as text', async () => {
    const posted: unknown[] = [];
    const { replies, call, settled } = relay((message) => {
      posted.push(message);
      return Promise.resolve('{"ok":{"saved":false}}');
    });
    call(bytes('5 14 host_save_file {"text":"a,b"}'));
    await settled();
    expect(posted).toEqual(['14 host_save_file {"text":"a,b"}']);
    expect(replies).toEqual(['5 {"ok":{"saved":false}}']);
  });

  it.each([
    ['a refusal', () => Promise.reject(new Error('too big')), '{"err":"too big"}'],
    ['a refusal without a message', () => Promise.reject('gone'), '{"err":"gone"}'],
    [
      'a throw',
      () => {
        throw new Error('no handler');
      },
      '{"err":"no handler"}',
    ],
    ['no text', () => Promise.resolve(7), '{"err":"the window gave no answer"}'],
  ])('answers %s from the window as an error', async (_, post, expected) => {
    const { replies, call, settled } = relay(post as Post);
    call(bytes('9 12 admin_status {}'));
    await settled();
    expect(replies).toEqual([`9 ${expected}`]);
  });

  it('drops calls that are not bytes or carry no id, zeroing them', async () => {
    const posted: unknown[] = [];
    const { replies, call, settled } = relay((message) => {
      posted.push(message);
      return Promise.resolve('{"ok":1}');
    });
    const unframed = bytes('x 12 admin_status {}');
    call('1 12 admin_status {}');
    call(unframed);
    await settled();
    expect(posted).toEqual([]);
    expect(replies).toEqual([]);
    expect(unframed.every((byte) => byte === 0)).toBe(true);
  });
});
