#include "script_bridge.hpp"

#include <sodium.h>

#include <cstdint>
#include <span>
#include <string>
#include <utility>

#include "quillet/backend/call_answer.hpp"
#include "quillet/core/result.hpp"
#include "quillet/core/secret.hpp"
#include "quillet/shell/bridge_scripts.hpp"

namespace quillet::shell::gtk {

namespace {

// One pending answer, handed from a worker thread to the main loop.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  std::string framed;
};

gboolean deliver(gpointer data) {
  auto* pending = static_cast<PendingReply*>(data);
  JSCValue* value = jsc_value_new_string(pending->context, pending->framed.c_str());
  webkit_script_message_reply_return_value(pending->reply, value);
  g_object_unref(value);
  return G_SOURCE_REMOVE;
}

void release(gpointer data) {
  auto* pending = static_cast<PendingReply*>(data);
  webkit_script_message_reply_unref(pending->reply);
  g_object_unref(pending->context);
  delete pending;
}

// A call is the UTF-8 bytes of its frame in a Uint8Array: a script string of it would stay in
// this process's engine until collected, where the array is zeroed here in place once copied
// into one buffer of its size.
core::Result<core::SecretBytes, std::string> read_call_bytes(JSCValue* message) {
  if (!jsc_value_is_typed_array(message) ||
      jsc_value_typed_array_get_type(message) != JSC_TYPED_ARRAY_UINT8) {
    return core::err(std::string("invalid bridge call: not the bytes of a call"));
  }
  gsize length = 0;
  auto* data = static_cast<uint8_t*>(jsc_value_typed_array_get_data(message, &length));
  if (length > kMaxSaveCallBytes) {
    sodium_memzero(data, length);
    return core::err(std::string("invalid bridge call: too large"));
  }
  core::SecretBytes bytes(data, length);
  sodium_memzero(data, length);
  return bytes;
}

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                    gpointer data) {
  auto& bridge = *static_cast<CommandBridge*>(data);
  auto frame = read_call_bytes(message);
  if (!frame) {
    const std::string framed = backend::answer_json({false, std::move(frame).error()});
    JSCValue* value = jsc_value_new_string(jsc_value_get_context(message), framed.c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
    return TRUE;
  }
  webkit_script_message_reply_ref(reply);
  JSCContext* context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)));
  // The answer may come from any thread; the reply is only touched on the main loop.
  bridge.call(std::span<char>(reinterpret_cast<char*>(frame->data()), frame->size()),
              [reply, context](std::string framed) {
                g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, deliver,
                                           new PendingReply{reply, context, std::move(framed)},
                                           release);
              });
  return TRUE;
}

}  // namespace

WebKitUserContentManager* make_bridged_content_manager(CommandBridge& bridge) {
  const std::string handler(kBridgeHandler);
  const std::string world(kBridgeWorld);
  const std::string relay(kRelayScript);
  const std::string invoke(kInvokeScript);

  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  WebKitUserScript* relay_script = webkit_user_script_new_for_world(
      relay.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world.c_str(), nullptr, nullptr);
  WebKitUserScript* invoke_script =
      webkit_user_script_new(invoke.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, relay_script);
  webkit_user_content_manager_add_script(manager, invoke_script);
  webkit_user_script_unref(relay_script);
  webkit_user_script_unref(invoke_script);

  const std::string signal = "script-message-with-reply-received::" + handler;
  g_signal_connect(manager, signal.c_str(), G_CALLBACK(on_message), &bridge);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, handler.c_str(),
                                                                         world.c_str());
  return manager;
}

}  // namespace quillet::shell::gtk
