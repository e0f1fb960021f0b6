#pragma once
// The front end's build output, embedded Brotli-compressed at build time, and the page
// security policy that both shells send with it.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quillet::assets {

// The text in index.html's inline style element that each page load replaces with a nonce.
inline constexpr std::string_view kNoncePlaceholder = "__QUILLET_NONCE__";
// No plugins, no <base>, no form sent anywhere, and never shown inside another page.
inline constexpr std::string_view kBasePolicy =
    "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
    "object-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

struct Asset {
  std::string_view path;  // "/index.html", "/assets/index-abc.js", ...
  std::span<const uint8_t> compressed;
};

// Every embedded entry, in path order.
std::span<const Asset> all_assets();
// One entry, or null for a path outside the table.
const Asset* find_asset(std::string_view path);
// The decompressed bytes of one entry; none for a path outside the table.
std::optional<std::string> load_asset(std::string_view path);
// The decompressed bytes of an entry found with find_asset; none if they do not decode.
std::optional<std::string> load_asset(const Asset& asset);
std::string_view content_type_for(std::string_view path);

// 16 fresh random bytes, Base64.
std::string make_nonce();
// kBasePolicy with 'nonce-{nonce}' added to style-src, plus any extra sources for
// script-src (a shell's injected script hash), and the page with its placeholder filled.
std::string content_security_policy(std::string_view nonce, std::string_view extra_script_src = {});
std::string fill_nonce(std::string page, std::string_view nonce);

}  // namespace quillet::assets
