// The page side of the bridge. The page's own world never sees window.webkit: only the relay,
// in an isolated world of the top frame, can post to the handler. The two worlds share the
// DOM, so they talk through events on window carrying JSON text.
#include "quillet/shell/bridge_scripts.hpp"

#include <array>

#include <sodium.h>

namespace quillet::shell {

const std::string_view kRelayScript = R"JS((() => {
  'use strict';
  const handler = window.webkit.messageHandlers.quillet;
  const post = handler.postMessage.bind(handler);
  const answer = (reply) =>
    window.dispatchEvent(new CustomEvent('quillet:reply', { detail: JSON.stringify(reply) }));
  window.addEventListener('quillet:call', (event) => {
    if (typeof event.detail !== 'string') return;
    let call;
    try {
      call = JSON.parse(event.detail);
    } catch {
      return;
    }
    if (call === null || typeof call !== 'object' || typeof call.id !== 'number') return;
    post(JSON.stringify({ name: call.name, args: call.args })).then(
      (value) => answer({ id: call.id, ok: value }),
      (error) =>
        answer({
          id: call.id,
          err: error !== null && typeof error === 'object' && typeof error.message === 'string'
            ? error.message
            : String(error),
        }),
    );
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
    if (typeof event.detail !== 'string') return;
    let reply;
    try {
      reply = JSON.parse(event.detail);
    } catch {
      return;
    }
    const entry = reply !== null && typeof reply === 'object' ? pending.get(reply.id) : undefined;
    if (entry === undefined) return;
    pending.delete(reply.id);
    if (typeof reply.err === 'string') {
      entry.reject(new Error(reply.err));
      return;
    }
    try {
      entry.resolve(JSON.parse(reply.ok));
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
