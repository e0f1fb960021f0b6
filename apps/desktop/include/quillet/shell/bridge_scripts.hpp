#pragma once
// The two scripts the window injects into its page (top frame only, at document start). Their
// source is TypeScript, ui/src/bridge/; the build embeds what it builds from it.
#include <string_view>

namespace quillet::shell {

// Name of the script message handler and of the isolated world that alone can reach it.
inline constexpr std::string_view kBridgeHandler = "quillet";
inline constexpr std::string_view kBridgeWorld = "quillet-bridge";

// Runs in the isolated world: relays calls from the page to the handler and answers back.
extern const std::string_view kRelayScript;
// Runs in the page's own world: defines the frozen window.__quillet.invoke(name, args).
extern const std::string_view kInvokeScript;

// The content security policy source for kInvokeScript: 'sha256-{Base64 digest}', computed at
// build time from the embedded bytes.
extern const std::string_view kInvokeScriptHashSource;

}  // namespace quillet::shell
