#pragma once
// Serves the embedded page on quillet://app/ from the asset table.
#include <string>

#include <webkit2/webkit2.h>

namespace quillet::shell::gtk {

// Registers the scheme on `context` as a secure, CORS-enabled origin and answers its requests.
// Every HTML answer carries a fresh nonce in its inline style and in its policy header;
// `script_src` is added to the policy's script-src (the injected script's hash).
void register_page_loader(WebKitWebContext* context, std::string script_src);

}  // namespace quillet::shell::gtk
