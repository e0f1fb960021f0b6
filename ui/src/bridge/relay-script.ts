// The window's side of the bridge, in an isolated world of the top frame: only this world can
// post to the window's message handler. It shares the DOM with the page's world, so the two
// talk through events on window: a call's bytes one way (each world gets its own copy of them),
// the answer's text the other.

// Posts one message to the window's handler; the promise holds the window's framed answer.
export type Post = (message: string | number[]) => Promise<unknown>;

import { HOST_CALLS } from '../generated/page-contract';
import { CALL_EVENT, REPLY_EVENT } from './bridge-events';

// A save carries the page's file, or a piece of it, up to MAX_SAVE_CALL_BYTES, and no secret: it
// goes as text, one copy, where an array of millions of numbers would take the window minutes to
// read.
const SAVE_LABEL = new TextEncoder().encode(HOST_CALLS.saveFile);
const decoder = new TextDecoder();

// Reads the decimal number at `at`, up to the next space: [value, index of the space], or -1 as
// the value when there is no such number.
export function numberAt(bytes: Uint8Array, at: number): [number, number] {
  let value = 0;
  let end = at;
  while (end < bytes.length && end - at < 15 && bytes[end] >= 0x30 && bytes[end] <= 0x39) {
    value = value * 10 + (bytes[end] - 0x30);
    end += 1;
  }
  return end > at && bytes[end] === 0x20 ? [value, end] : [-1, end];
}

function isSave(call: Uint8Array): boolean {
  const [length, space] = numberAt(call, 0);
  if (length !== SAVE_LABEL.length) return false;
  return SAVE_LABEL.every((byte, i) => call[space + 1 + i] === byte);
}

const messageOf = (error: unknown): string =>
  error !== null && typeof error === 'object' && 'message' in error && typeof error.message === 'string'
    ? error.message
    : String(error);

// Relays every call event on `host` to `post` and answers it with a reply event.
export function installRelay(host: EventTarget, post: Post): void {
  // "{id} {answer}", the answer framed as the window gave it: it goes through as it came, never
  // quoted into another JSON text and parsed twice.
  const answer = (id: number, framed: string) =>
    host.dispatchEvent(new CustomEvent(REPLY_EVENT, { detail: `${id} ${framed}` }));
  const refuse = (id: number, message: string) => answer(id, JSON.stringify({ err: message }));
  host.addEventListener(CALL_EVENT, (event) => {
    // "{id} {call}" as UTF-8 bytes (this world's own copy): the relay answers by the id and
    // posts the call as it came.
    const frame: unknown = (event as CustomEvent<unknown>).detail;
    if (!(frame instanceof Uint8Array)) return;
    const [id, space] = numberAt(frame, 0);
    if (id < 0) {
      frame.fill(0);
      return;
    }
    const call = frame.subarray(space + 1);
    let sent: Promise<unknown>;
    try {
      if (isSave(call)) {
        sent = post(decoder.decode(call));
      } else {
        // Bytes, not a string: the window zeroes them once read, where a string would stay in
        // its engine until collected. Posting copies them, so these copies are cleared at once.
        const numbers = Array.from(call);
        frame.fill(0);
        sent = post(numbers);
        numbers.fill(0);
      }
    } catch (error) {
      sent = Promise.reject(error);
    }
    frame.fill(0);
    sent.then(
      (framed) => (typeof framed === 'string' ? answer(id, framed) : refuse(id, 'the window gave no answer')),
      (error: unknown) => refuse(id, messageOf(error)),
    );
  });
}
