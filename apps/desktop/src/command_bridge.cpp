#include "quillet/shell/command_bridge.hpp"

#include <utility>

#include "quillet/core/secret.hpp"
#include "quillet/shell/host_calls.hpp"

namespace quillet::shell {

core::Result<BridgeCall, std::string> read_bridge_call(std::span<char> text) {
  auto parsed = backend::parse_call_text(text);
  if (!parsed) return core::err("invalid bridge call: " + parsed.error());
  // Whatever is not moved into the call below goes with the tree: its secrets are wiped
  // first on every way out.
  backend::CallArguments whole(std::move(*parsed));
  core::Json& value = whole.json();
  if (!value.is_object()) return core::err(std::string("invalid bridge call: not an object"));
  const auto name = value.find("name");
  if (name == value.end() || !name->is_string()) {
    return core::err(std::string("invalid bridge call: no command name"));
  }
  BridgeCall call{name->get<std::string>(), std::nullopt};
  const auto args = value.find("args");
  if (args != value.end() && args->is_object()) call.args = std::move(*args);
  return call;
}

core::Result<BridgeCall, std::string> read_bridge_call(std::string text) {
  auto call = read_bridge_call(std::span<char>(text.data(), text.size()));
  core::wipe_string(text);
  return call;
}

CommandBridge::CommandBridge(backend::Executor& executor)
    : executor_(executor), in_flight_(std::make_shared<std::atomic<size_t>>(0)) {}

void CommandBridge::call_save(std::span<char> message, const Done& done) {
  if (message.size() > kMaxSaveCallBytes) {
    done({false, std::string("invalid bridge call: too large")});
    return;
  }
  auto call = read_bridge_call(message);
  if (!call) {
    done({false, std::move(call).error()});
    return;
  }
  if (call->name != kHostSaveFile || host_ == nullptr) {
    done({false, std::string("invalid bridge call: only a save may come as text")});
    return;
  }
  host_->call(std::move(*call), done);
}

void CommandBridge::call(std::span<char> message, Done done) {
  auto call = read_bridge_call(message);
  if (!call) {
    done({false, std::move(call).error()});
    return;
  }
  if (host_ != nullptr && HostCalls::is_host_call(call->name)) {
    host_->call(std::move(*call), done);
    return;
  }
  ++*in_flight_;
  auto reply = [counter = in_flight_, done = std::move(done)](backend::CommandResult result) {
    --*counter;
    done(backend::answer_of(std::move(result)));
  };
  if (call->args) {
    executor_.invoke(std::move(call->name), std::move(*call->args), std::move(reply));
  } else {
    executor_.invoke_bytes(std::move(call->name), std::move(reply));
  }
}

}  // namespace quillet::shell
