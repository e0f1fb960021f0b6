// The page's side of the window's bridge: the frozen window.__quillet.invoke(name, args). It
// runs in the page's own world, which never sees window.webkit: it hands each call's bytes to
// the relay (relay-script.ts) through an event on window and takes the answer back the same way.
// The built file is injected at document start and allowed by the page's policy by its hash.

import { CALL_EVENT, REPLY_EVENT } from './bridge-events';
import { HOST_CALLS, MAX_CALL_BYTES, MAX_SAVE_CALL_BYTES } from '../generated/page-contract';

type Pending = { resolve: (value: unknown) => void; reject: (error: unknown) => void };
export type Invoke = (name: unknown, args?: unknown) => Promise<unknown>;

const encoder = new TextEncoder();

const isArgumentObject = (value: unknown): value is object =>
  value !== null &&
  typeof value === 'object' &&
  !Array.isArray(value) &&
  !(value instanceof ArrayBuffer) &&
  !ArrayBuffer.isView(value);

// One call, framed as answers are: "{id} {name length} {name} {arguments}", as UTF-8 bytes. The
// arguments' text is made once and written straight into the bytes, which are zeroed once the
// relay has its copy: they may hold the master password.
export function frameOf(id: number, name: string, args: unknown): Uint8Array {
  const text = isArgumentObject(args) ? JSON.stringify(args) : '';
  const label = encoder.encode(name);
  const head = encoder.encode(`${id} ${label.length} `);
  const room = new Uint8Array(head.length + label.length + 1 + text.length * 3);
  room.set(head);
  room.set(label, head.length);
  room[head.length + label.length] = 0x20;
  const start = head.length + label.length + 1;
  const { written } = encoder.encodeInto(text, room.subarray(start));
  const frame = room.slice(0, start + written);
  room.fill(0);
  return frame;
}

// Settles the call the answer "{id} {answer}" names: with answer.ok, or with answer.err as the
// error. An answer for no pending call is dropped.
function settle(pending: Map<number, Pending>, text: unknown): void {
  if (typeof text !== 'string') return;
  const idEnd = text.indexOf(' ');
  if (idEnd < 0) return;
  const id = Number(text.slice(0, idEnd));
  const entry = pending.get(id);
  if (entry === undefined) return;
  pending.delete(id);
  let answer: unknown;
  try {
    answer = JSON.parse(text.slice(idEnd + 1));
  } catch (error) {
    entry.reject(error);
    return;
  }
  if (answer !== null && typeof answer === 'object' && 'ok' in answer) {
    entry.resolve(answer.ok);
  } else {
    const message = answer !== null && typeof answer === 'object' && 'err' in answer ? answer.err : undefined;
    entry.reject(new Error(typeof message === 'string' ? message : 'the window gave no answer'));
  }
}

// Defines `host.__quillet` (frozen, neither writable nor configurable) and answers its calls.
export function installInvoke(host: EventTarget): void {
  const pending = new Map<number, Pending>();
  let lastId = 0;
  host.addEventListener(REPLY_EVENT, (event) => settle(pending, (event as CustomEvent<unknown>).detail));
  const invoke: Invoke = (name, args = {}) =>
    new Promise((resolve, reject) => {
      const id = ++lastId;
      const label = String(name);
      const frame = frameOf(id, label, args);
      // The window's own limits, checked here before a huge call is posted. A save carries the
      // page's file, or one piece of a larger one, and no secret.
      if (frame.length > (label === HOST_CALLS.saveFile ? MAX_SAVE_CALL_BYTES : MAX_CALL_BYTES)) {
        frame.fill(0);
        reject(new Error('invalid bridge call: too large'));
        return;
      }
      pending.set(id, { resolve, reject });
      host.dispatchEvent(new CustomEvent(CALL_EVENT, { detail: frame }));
      frame.fill(0);
    });
  Object.defineProperty(host, '__quillet', {
    value: Object.freeze({ invoke }),
    writable: false,
    enumerable: false,
    configurable: false,
  });
}
