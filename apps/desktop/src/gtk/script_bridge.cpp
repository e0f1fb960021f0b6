#include "script_bridge.hpp"

#include <sodium.h>

#include <cstring>
#include <span>
#include <string>
#include <utility>

#include "quillet/shell/bridge_scripts.hpp"

namespace quillet::shell::gtk {

namespace {

// One pending answer, handed from a worker thread to the main loop.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  BridgeAnswer answer;
};

gboolean deliver(gpointer data) {
  auto* pending = static_cast<PendingReply*>(data);
  if (pending->answer.ok) {
    JSCValue* value = jsc_value_new_string(pending->context, pending->answer.text.c_str());
    webkit_script_message_reply_return_value(pending->reply, value);
    g_object_unref(value);
  } else {
    webkit_script_message_reply_return_error_message(pending->reply, pending->answer.text.c_str());
  }
  return G_SOURCE_REMOVE;
}

void release(gpointer data) {
  auto* pending = static_cast<PendingReply*>(data);
  webkit_script_message_reply_unref(pending->reply);
  g_object_unref(pending->context);
  delete pending;
}

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                    gpointer data) {
  auto& bridge = *static_cast<CommandBridge*>(data);
  // The message may carry the master password: read in place and wiped before it is freed.
  char* raw = jsc_value_is_string(message) ? jsc_value_to_string(message) : nullptr;
  const size_t length = raw ? std::strlen(raw) : 0;
  webkit_script_message_reply_ref(reply);
  JSCContext* context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)));
  // The answer may come from any thread; the reply is only touched on the main loop.
  bridge.call(std::span<char>(raw, length), [reply, context](BridgeAnswer answer) {
    g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, deliver,
                               new PendingReply{reply, context, std::move(answer)}, release);
  });
  if (raw != nullptr) {
    sodium_memzero(raw, length);
    g_free(raw);
  }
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
