// The page side of the bridge. The page's own world never sees window.webkit: only the relay,
// in an isolated world of the top frame, can post to the handler. The two worlds share the
// DOM, so they talk through events on window: a call's bytes one way (each world gets its own
// copy of them), the answer's text the other.
#include "quillet/shell/bridge_scripts.hpp"

#include <array>

#include <sodium.h>

namespace quillet::shell {

// The listener splits off the id, leaves the rest untouched and answers under that id. For "7 14
// host_save_file {}" the id is 7, the call starts at index 2, and isSave reads 14, the label's
// length, then compares bytes from index 3 of the call. Fifteen digits at most keep a number below
// 2^53, so it stays exact. A frame without a readable id is zeroed and dropped, since no reply
// could name it. `call` is a view into `frame`, so it must be decoded or copied before the fill. A
// throw from posting becomes a rejected promise, so the page's promise still settles.
const std::string_view kRelayScript = R"JS((() => {
  'use strict';
  const handler = window.webkit.messageHandlers.quillet;
  const post = handler.postMessage.bind(handler);
  // "{id} {answer}", the answer framed as the window gave it: it goes through as it came,
  // never quoted into another JSON text and parsed twice.
  const answer = (id, framed) =>
    window.dispatchEvent(new CustomEvent('quillet:reply', { detail: `${id} ${framed}` }));
  const refuse = (id, message) => answer(id, JSON.stringify({ err: message }));
  const messageOf = (error) =>
    error !== null && typeof error === 'object' && typeof error.message === 'string'
      ? error.message
      : String(error);
  // A save carries the page's file (up to 16 MiB) and no secret: it goes as text, one copy,
  // where an array of millions of numbers would take the window minutes to read.
  const saveLabel = new TextEncoder().encode('host_save_file');
  const decoder = new TextDecoder();
  // Reads the decimal number at `at`, up to the next space: [value, index of the space].
  const numberAt = (bytes, at) => {
    let value = 0;
    let end = at;
    while (end < bytes.length && end - at < 15 && bytes[end] >= 0x30 && bytes[end] <= 0x39) {
      value = value * 10 + (bytes[end] - 0x30);
      end += 1;
    }
    return end > at && bytes[end] === 0x20 ? [value, end] : [-1, end];
  };
  const isSave = (call) => {
    const [length, space] = numberAt(call, 0);
    if (length !== saveLabel.length) return false;
    return saveLabel.every((byte, i) => call[space + 1 + i] === byte);
  };
  window.addEventListener('quillet:call', (event) => {
    // "{id} {call}" as UTF-8 bytes (this world's own copy): the relay answers by the id and
    // posts the call as it came.
    const frame = event.detail;
    if (!(frame instanceof Uint8Array)) return;
    const [id, space] = numberAt(frame, 0);
    if (id < 0) {
      frame.fill(0);
      return;
    }
    const call = frame.subarray(space + 1);
    let sent;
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
      (framed) =>
        typeof framed === 'string' ? answer(id, framed) : refuse(id, 'the window gave no answer'),
      (error) => refuse(id, messageOf(error)),
    );
  });
})();
)JS";

// Each invoke stores its promise under a new id, and the reply listener removes the entry before
// settling it, so a second reply with that id is ignored. dispatchEvent runs listeners
// synchronously, so the entry must be stored before it and the frame may be zeroed right after it.
// With id 1, invoke('host_capabilities') makes "1 17 host_capabilities {}"; arguments that are not
// a plain object leave nothing after the last space. The buffer reserves three bytes per UTF-16
// unit, the most UTF-8 needs, so encodeInto cannot run short. The size check counts the id prefix
// too, which makes it slightly stricter than the window's.
const std::string_view kInvokeScript = R"JS((() => {
  'use strict';
  const pending = new Map();
  let lastId = 0;
  const encoder = new TextEncoder();
  // The window's own limits, checked here before a huge call is made and posted. A save
  // carries the page's file (the page allows 16 MiB) and no secret.
  const maxCallBytes = 1 << 20;
  const saveCall = 'host_save_file';
  const maxSaveBytes = 16 << 20;
  const isArgumentObject = (value) =>
    value !== null && typeof value === 'object' && !Array.isArray(value) &&
    !(value instanceof ArrayBuffer) && !ArrayBuffer.isView(value);
  window.addEventListener('quillet:reply', (event) => {
    const text = event.detail;
    if (typeof text !== 'string') return;
    const idEnd = text.indexOf(' ');
    if (idEnd < 0) return;
    const id = Number(text.slice(0, idEnd));
    const entry = pending.get(id);
    if (entry === undefined) return;
    pending.delete(id);
    let answer;
    try {
      answer = JSON.parse(text.slice(idEnd + 1));
    } catch (error) {
      entry.reject(error);
      return;
    }
    if (answer !== null && typeof answer === 'object' && 'ok' in answer) {
      entry.resolve(answer.ok);
    } else {
      const message = answer !== null && typeof answer === 'object' ? answer.err : undefined;
      entry.reject(new Error(typeof message === 'string' ? message : 'the window gave no answer'));
    }
  });
  // One call, framed as answers are: "{id} {name length} {name} {arguments}", as UTF-8 bytes.
  // The arguments' text is made once and written straight into the bytes, which are zeroed
  // once the relay has its copy: they may hold the master password.
  const frameOf = (id, name, args) => {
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
  };
  const invoke = (name, args = {}) =>
    new Promise((resolve, reject) => {
      const id = ++lastId;
      const label = String(name);
      const frame = frameOf(id, label, args);
      if (frame.length > (label === saveCall ? maxSaveBytes : maxCallBytes)) {
        frame.fill(0);
        reject(new Error('invalid bridge call: too large'));
        return;
      }
      pending.set(id, { resolve, reject });
      window.dispatchEvent(new CustomEvent('quillet:call', { detail: frame }));
      frame.fill(0);
    });
  Object.defineProperty(window, '__quillet', {
    value: Object.freeze({ invoke }),
    writable: false,
    enumerable: false,
    configurable: false,
  });
})();
)JS";

// A policy hash matches a script only when the digest covers its exact text, down to the last
// newline. Hashing the same constant that gets injected keeps the two in step: an edit to
// kInvokeScript changes this source with it, and no digest has to be updated by hand.
std::string invoke_script_hash_source() {
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  // The length comes from the view rather than from a terminating zero, so exactly the script's
  // bytes are hashed, with nothing added at the end.
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(kInvokeScript.data()),
                     kInvokeScript.size());
  // The standard alphabet with "=" padding, the usual form for a hash source in a policy.
  constexpr int kVariant = sodium_base64_VARIANT_ORIGINAL;
  // The macro's length includes room for a terminating zero: a 32-byte digest takes 44 characters,
  // so the string starts with 45.
  std::string encoded(sodium_base64_ENCODED_LEN(digest.size(), kVariant), '\0');
  sodium_bin2base64(encoded.data(), encoded.size(), digest.data(), digest.size(), kVariant);
  // Left in place, the zero would sit inside the policy text before the closing quote, and a C
  // reader of the header would stop there.
  encoded.resize(encoded.size() - 1);  // the encoder's terminating zero
  // The single quotes are part of the policy syntax; without them the text would be read as a host
  // name.
  return "'sha256-" + encoded + "'";
}

}  // namespace quillet::shell
