// Serving side of the embedded asset table: lookup, per-request decompression, content types,
// and the page's content security policy with its per-load nonce.
#include "quillet/assets/asset_table.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>

#include <brotli/decode.h>
#include <sodium.h>

namespace quillet::assets {

namespace {

// Decodes through a 64 KiB buffer, so the decoded size need not be known beforehand. The result is
// all or nothing: a broken entry gives none even when part of it was already decoded.
std::optional<std::string> decompress(std::span<const uint8_t> compressed) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!decoder) return std::nullopt;

  std::string out;
  std::array<uint8_t, size_t{64} * 1024> chunk{};
  // The whole entry is offered at once, so a later call for more input can only mean that it is
  // cut short.
  size_t available_in = compressed.size();
  const uint8_t* next_in = compressed.data();
  for (;;) {
    size_t available_out = chunk.size();
    uint8_t* next_out = chunk.data();
    const BrotliDecoderResult result = BrotliDecoderDecompressStream(
        decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    // available_out now holds the unused space: with 65000 of 65536 bytes left, 536 are appended.
    // This comes before the switch because the final, successful round can carry output too.
    out.append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - available_out);
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        // Goes round the for loop again with an emptied chunk; the decoder has advanced next_in
        // and available_in, so it resumes where it stopped.
        continue;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:  // truncated entry
      case BROTLI_DECODER_RESULT_ERROR:
        return std::nullopt;
    }
  }
}

std::string lower_extension(std::string_view path) {
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  // A dot in a directory name starts no extension: in "/v1.2/readme" the last dot comes before the
  // last slash, so the result is empty.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  std::string ext(path.substr(dot + 1));
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

}  // namespace

const Asset* find_asset(std::string_view path) {
  const auto table = all_assets();
  // The binary search relies on the table being sorted by path. It yields the first entry not less
  // than the path, which may be a different one, hence the equality test below.
  const auto it = std::lower_bound(table.begin(), table.end(), path,
                                   [](const Asset& a, std::string_view p) { return a.path < p; });
  if (it == table.end() || it->path != path) return nullptr;
  return &*it;
}

std::optional<std::string> load_asset(std::string_view path) {
  const Asset* asset = find_asset(path);
  if (!asset) return std::nullopt;
  return load_asset(*asset);
}

std::optional<std::string> load_asset(const Asset& asset) {
  return decompress(asset.compressed);
}

std::string_view content_type_for(std::string_view path) {
  struct Type {
    std::string_view ext;
    std::string_view mime;
  };
  static constexpr Type kTypes[] = {
      {"html", "text/html; charset=utf-8"},
      {"js", "text/javascript; charset=utf-8"},
      {"css", "text/css; charset=utf-8"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"ico", "image/x-icon"},
      {"json", "application/json"},
      {"txt", "text/plain; charset=utf-8"},
  };
  const std::string ext = lower_extension(path);
  // Extensions are compared whole and in lower case, so "woff2" is not taken for "woff" and
  // "A.PNG" still matches "png".
  for (const auto& type : kTypes) {
    if (type.ext == ext) return type.mime;
  }
  return "application/octet-stream";
}

std::string make_nonce() {
  // sodium_init is safe to call repeatedly and from several threads.
  static const bool ready = sodium_init() >= 0;
  (void)ready;
  std::array<unsigned char, 16> bytes{};
  randombytes_buf(bytes.data(), bytes.size());
  constexpr int kVariant = sodium_base64_VARIANT_ORIGINAL;
  // 16 bytes encode to 24 Base64 characters, padding included; the encoder also needs room for its
  // zero, so the buffer starts at 25.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), kVariant), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), kVariant);
  out.resize(out.size() - 1);  // the encoder's terminating zero
  return out;
}

std::string content_security_policy(std::string_view nonce, std::string_view extra_script_src) {
  std::string policy(kBasePolicy);
  // Add the nonce at the end of the style-src list.
  constexpr std::string_view kStyle = "style-src 'self' 'unsafe-inline'";
  static_assert(kBasePolicy.find(kStyle) != std::string_view::npos);
  std::string nonce_source = " 'nonce-";
  nonce_source.append(nonce).append("'");
  // The nonce lands before the semicolon that ends the list, giving "'unsafe-inline' 'nonce-abc';
  // img-src"; the assertion above guarantees that find succeeds.
  policy.insert(policy.find(kStyle) + kStyle.size(), nonce_source);
  // script-src would otherwise fall back to default-src 'self'; keep 'self' when naming it.
  if (!extra_script_src.empty()) {
    policy.append("; script-src 'self' ").append(extra_script_src);
  }
  return policy;
}

std::string fill_nonce(std::string page, std::string_view nonce) {
  size_t at = 0;
  while ((at = page.find(kNoncePlaceholder, at)) != std::string::npos) {
    page.replace(at, kNoncePlaceholder.size(), nonce);
    // Continues behind the inserted nonce, so replaced text is not searched again.
    at += nonce.size();
  }
  return page;
}

}  // namespace quillet::assets
