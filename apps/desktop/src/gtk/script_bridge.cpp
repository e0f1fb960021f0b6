/*
 * Carries calls from the page's script world to CommandBridge and brings the answers back. A
 * message arrives on the main loop as an array of byte values or, for a save, as text; it is
 * copied into a local buffer and checked before the bridge sees it. Messages that fail the check
 * are answered on the spot. For the others the reply and its script context are kept referenced
 * until the answer, which may come from a worker thread, has been delivered on the main loop and
 * released there.
 */
#include "script_bridge.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <utility>

#include "quillet/backend/answer_text.hpp"
#include "quillet/core/allocator_limits.hpp"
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

// Runs as the destroy notify after deliver, on the same thread, and drops the two references
// answer_later took.
void release(gpointer data) {
  auto* pending = static_cast<PendingReply*>(data);
  webkit_script_message_reply_unref(pending->reply);
  g_object_unref(pending->context);
  // Read before the delete, because the answer's text goes with the struct.
  const size_t bytes = pending->framed.size();
  delete pending;
  core::give_back_freed_memory(bytes);
}

// A call is the UTF-8 bytes of its frame as an array of numbers (a typed array does not survive
// the trip to this process): a script string of it would stay in this process's engine until
// collected, where the array is zeroed here in place. Read into one buffer sized up front.
core::Result<core::SecretBytes, std::string> read_call_bytes(JSCValue* message) {
  if (!jsc_value_is_array(message)) {
    return core::err(std::string("invalid bridge call: not the bytes of a call"));
  }
  JSCValue* length_value = jsc_value_object_get_property(message, "length");
  const double length = jsc_value_to_double(length_value);
  g_object_unref(length_value);
  if (length > static_cast<double>(kMaxCallBytes)) {
    return core::err(std::string("invalid bridge call: too large"));
  }
  // The check above bounds the length, so the cast is in range; an empty array gives an empty
  // buffer.
  core::SecretBytes bytes(length > 0 ? static_cast<size_t>(length) : 0);
  JSCValue* zero = jsc_value_new_number(jsc_value_get_context(message), 0);
  bool valid = true;
  // The loop carries on past a bad element, so that the rest of the array is still zeroed.
  for (guint i = 0; i < bytes.size(); ++i) {
    JSCValue* item = jsc_value_object_get_property_at_index(message, i);
    const double byte = jsc_value_is_number(item) ? jsc_value_to_double(item) : -1;
    g_object_unref(item);
    // The range is tested first because casting a double outside it to uint8_t is undefined. The
    // comparison then rejects fractions: 65.5 casts to 65 and differs. An element that is not a
    // number arrives as -1 and fails at once.
    if (byte >= 0 && byte <= 255 && byte == static_cast<uint8_t>(byte)) {
      bytes.data()[i] = static_cast<uint8_t>(byte);
    } else {
      valid = false;
    }
    jsc_value_object_set_property_at_index(message, i, zero);
  }
  g_object_unref(zero);
  if (!valid) return core::err(std::string("invalid bridge call: not the bytes of a call"));
  return bytes;
}

// A save comes as the text of its frame (see the relay): the page's file holds no secret.
core::Result<std::string, std::string> read_save_text(JSCValue* message) {
  gchar* raw = jsc_value_to_string(message);
  if (raw == nullptr) return core::err(std::string("invalid bridge call: not the text of a call"));
  std::string text(raw);
  g_free(raw);
  // The text is UTF-8 here, so the limit counts bytes and not characters.
  if (text.size() > kMaxSaveCallBytes) {
    return core::err(std::string("invalid bridge call: too large"));
  }
  return text;
}

// For refusals made inside the signal handler: the reply is still held by the caller, so no
// reference is taken.
void answer_now(WebKitScriptMessageReply* reply, JSCValue* message, std::string message_text) {
  const std::string framed = backend::answer_json({false, std::move(message_text)});
  JSCValue* value = jsc_value_new_string(jsc_value_get_context(message), framed.c_str());
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
}

void answer_later(WebKitScriptMessageReply* reply, JSCValue* message, CommandBridge& bridge,
                  std::span<char> frame, bool save) {
  // WebKit drops its own hold on the reply once the handler returns, so a later answer needs this
  // reference.
  webkit_script_message_reply_ref(reply);
  JSCContext* context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)));
  // The answer may come from any thread; the reply is only touched on the main loop.
  auto done = [reply, context](std::string framed) {
    // On a worker thread this queues deliver for the main loop. On the main loop's own thread it
    // runs deliver and release right away, so a refused call is answered before the bridge
    // returns. The callback holds bare pointers, so it must run exactly once: never running would
    // leak both references, and running twice would drop them twice.
    g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, deliver,
                               new PendingReply{reply, context, std::move(framed)}, release);
  };
  if (save) {
    // The frame points into a buffer local to on_message, which is gone when that handler returns;
    // the callback therefore captures only the reply and the context.
    bridge.call_save(frame, done);
  } else {
    bridge.call(frame, done);
  }
}

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                    gpointer data) {
  auto& bridge = *static_cast<CommandBridge*>(data);
  // The message's type picks the path: text is treated as a save, and call_save refuses it if it
  // names another call.
  if (jsc_value_is_string(message)) {
    auto save = read_save_text(message);
    if (!save) {
      answer_now(reply, message, std::move(save).error());
      return TRUE;
    }
    answer_later(reply, message, bridge, std::span<char>(save->data(), save->size()), true);
    return TRUE;
  }
  auto frame = read_call_bytes(message);
  if (!frame) {
    answer_now(reply, message, std::move(frame).error());
    return TRUE;
  }
  answer_later(reply, message, bridge,
               std::span<char>(reinterpret_cast<char*>(frame->data()), frame->size()), false);
  return TRUE;
}

}  // namespace

WebKitUserContentManager* make_bridged_content_manager(CommandBridge& bridge) {
  const std::string handler(kBridgeHandler);
  const std::string world(kBridgeWorld);
  const std::string relay(kRelayScript);
  const std::string invoke(kInvokeScript);

  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  // The relay goes into the isolated world, where the handler is registered too; the invoke script
  // below goes into the page's own world.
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

  // The signal's detail has to equal the registered handler name, or on_message is not called.
  const std::string signal = "script-message-with-reply-received::" + handler;
  // Connected before the handler is registered, so no message can arrive without a listener.
  g_signal_connect(manager, signal.c_str(), G_CALLBACK(on_message), &bridge);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, handler.c_str(),
                                                                         world.c_str());
  return manager;
}

}  // namespace quillet::shell::gtk
