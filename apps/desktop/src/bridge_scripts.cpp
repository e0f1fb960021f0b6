// The page side of the bridge. The page's own world never sees window.webkit: only the relay,
// in an isolated world of the top frame, can post to the handler. The two worlds share the
// DOM, so they talk through events on window carrying text.
#include "quillet/shell/bridge_scripts.hpp"

#include <array>

#include <sodium.h>

namespace quillet::shell {

const std::string_view kRelayScript = R"JS((() => {
  'use strict';
  const handler = window.webkit.messageHandlers.quillet;
  const post = handler.postMessage.bind(handler);
  const encoder = new TextEncoder();
  // The window's own limits, checked here before a huge array is made and posted.
  const maxCallBytes = 1 << 20;
  // A save carries the page's file (the page allows 16 MiB) and no secret: it goes as text,
  // one copy, where an array of millions of numbers would take the window minutes to read.
  const saveCall = 'host_save_file';
  const maxSaveBytes = 16 << 20;
  // "{id} ok {answer JSON}" or "{id} err {message}": the answer goes through as it came,
  // never quoted into another JSON text and parsed twice.
  const answer = (id, kind, text) =>
    window.dispatchEvent(new CustomEvent('quillet:reply', { detail: `${id} ${kind} ${text}` }));
  const messageOf = (error) =>
    error !== null && typeof error === 'object' && typeof error.message === 'string'
      ? error.message
      : String(error);
  window.addEventListener('quillet:call', (event) => {
    if (typeof event.detail !== 'string') return;
    let call;
    try {
      call = JSON.parse(event.detail);
    } catch {
      return;
    }
    if (call === null || typeof call !== 'object' || typeof call.id !== 'number') return;
    const send = (message) => {
      try {
        return post(message);
      } catch (error) {
        return Promise.reject(error);
      }
    };
    const deliver = (sent) =>
      sent.then(
        (value) =>
          typeof value === 'string'
            ? answer(call.id, 'ok', value)
            : answer(call.id, 'err', 'the window gave no answer'),
        (error) => answer(call.id, 'err', messageOf(error)),
      );
    if (call.name === saveCall) {
      const text = JSON.stringify({ name: call.name, args: call.args });
      if (encoder.encode(text).length > maxSaveBytes) {
        answer(call.id, 'err', 'invalid bridge call: too large');
        return;
      }
      deliver(send(text));
      return;
    }
    // Bytes, not a string: the window zeroes them once read, where a string would stay in its
    // engine until collected. Posting copies them, so these copies are cleared at once.
    const bytes = encoder.encode(JSON.stringify({ name: call.name, args: call.args }));
    if (bytes.length > maxCallBytes) {
      bytes.fill(0);
      answer(call.id, 'err', 'invalid bridge call: too large');
      return;
    }
    const numbers = Array.from(bytes);
    bytes.fill(0);
    const sent = send(numbers);
    numbers.fill(0);
    deliver(sent);
  });
})();
)JS";

const std::string_view kInvokeScript = R"JS((() => {
  'use strict';
  const pending = new Map();
  let lastId = 0;
  const isArgumentObject = (value) =>
    value !== null && typeof value === 'object' && !Array.isArray(value) &&
    !(value instanceof ArrayBuffer) && !ArrayBuffer.isView(value);
  window.addEventListener('quillet:reply', (event) => {
    const text = event.detail;
    if (typeof text !== 'string') return;
    const idEnd = text.indexOf(' ');
    const kindEnd = idEnd < 0 ? -1 : text.indexOf(' ', idEnd + 1);
    if (kindEnd < 0) return;
    const id = Number(text.slice(0, idEnd));
    const entry = pending.get(id);
    if (entry === undefined) return;
    pending.delete(id);
    const body = text.slice(kindEnd + 1);
    if (text.slice(idEnd + 1, kindEnd) !== 'ok') {
      entry.reject(new Error(body));
      return;
    }
    try {
      entry.resolve(JSON.parse(body));
    } catch (error) {
      entry.reject(error);
    }
  });
  const invoke = (name, args = {}) =>
    new Promise((resolve, reject) => {
      const call = { id: ++lastId, name: String(name) };
      if (isArgumentObject(args)) call.args = args;
      const detail = JSON.stringify(call);
      pending.set(call.id, { resolve, reject });
      window.dispatchEvent(new CustomEvent('quillet:call', { detail }));
    });
  Object.defineProperty(window, '__quillet', {
    value: Object.freeze({ invoke }),
    writable: false,
    enumerable: false,
    configurable: false,
  });
})();
)JS";

std::string invoke_script_hash_source() {
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(kInvokeScript.data()),
                     kInvokeScript.size());
  constexpr int kVariant = sodium_base64_VARIANT_ORIGINAL;
  std::string encoded(sodium_base64_ENCODED_LEN(digest.size(), kVariant), '\0');
  sodium_bin2base64(encoded.data(), encoded.size(), digest.data(), digest.size(), kVariant);
  encoded.resize(encoded.size() - 1);  // the encoder's terminating zero
  return "'sha256-" + encoded + "'";
}

}  // namespace quillet::shell
