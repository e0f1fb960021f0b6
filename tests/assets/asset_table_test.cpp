// The asset table generated from tests/assets/fixtures/dist: entries, round trip, content
// types, nonces and the page policy.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <sodium.h>

#include "quillet/assets/asset_table.hpp"

namespace qa = quillet::assets;

namespace {

// Checks the asset table against the fixture files on disk and pins the helpers a page response is
// built from: content types, nonces, the policy text and nonce filling. A key is the file's path
// below the fixture root with a leading slash, so this helper gets the file name by plain
// concatenation, and the bytes it reads are what load_asset must return. A file that cannot be
// opened reads as an empty string, so a wrong root shows up as a mismatch in the round trip.
std::string read_fixture(const std::string& key) {
  std::ifstream in(std::string(QUILLET_FIXTURE_DIST) + key, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(AssetTable, HoldsEveryFileSortedWithRootedKeys) {
  std::vector<std::string> keys;
  for (const auto& asset : qa::all_assets()) keys.emplace_back(asset.path);
  // Comparing vectors checks the order as well as the set: keys sort by bytes, and ".woff" comes
  // before ".woff2" because it is its prefix.
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "/assets/app-1a2B3c.js", "/assets/fonts/mono-latin-400.woff",
                      "/assets/fonts/mono-latin-400.woff2", "/index.html", "/robots.txt"}));
}

TEST(AssetTable, EntriesAreCompressedAndRoundTrip) {
  for (const auto& asset : qa::all_assets()) {
    const std::string key(asset.path);
    SCOPED_TRACE(key);
    const auto loaded = qa::load_asset(key);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(*loaded, read_fixture(key));
  }
  // Repetitive input must actually shrink.
  const auto woff = std::find_if(qa::all_assets().begin(), qa::all_assets().end(),
                                 [](const qa::Asset& a) { return a.path.ends_with(".woff"); });
  // ends_with(".woff") does not match ".woff2", so this is the mono-latin-400.woff entry.
  EXPECT_LT(woff->compressed.size(), 1000u);
}

TEST(AssetTable, PathsOutsideTheTableAreNotFound) {
  // Lookup is by exact key: no index page for "/", no case folding, no resolving of "..". The
  // empty path sorts before the first key and "/zzz" after the last, which covers both ends of the
  // sorted table.
  for (const char* path : {"", "/", "index.html", "/index.htm", "/index.html/", "/INDEX.HTML",
                           "/assets", "/assets/../index.html", "/zzz"}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(qa::load_asset(path).has_value());
  }
}

TEST(AssetTable, ContentTypeByExtension) {
  struct Case {
    const char* path;
    const char* type;
  };
  // These paths need not be in the table. Case is ignored (".PNG"), and a dot in a directory name
  // does not count ("/dir.js/file").
  const Case cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/assets/index-D1g4Gfhk.js", "text/javascript; charset=utf-8"},
      {"/assets/index-DEhvavae.css", "text/css; charset=utf-8"},
      {"/a/font-6-qcROiO.woff", "font/woff"},
      {"/a/font-V6pRDFza.woff2", "font/woff2"},
      {"/logo.svg", "image/svg+xml"},
      {"/icon.PNG", "image/png"},
      {"/favicon.ico", "image/x-icon"},
      {"/manifest.json", "application/json"},
      {"/robots.txt", "text/plain; charset=utf-8"},
      {"/archive.tar", "application/octet-stream"},
      {"/no-extension", "application/octet-stream"},
      {"/dir.js/file", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(qa::content_type_for(c.path), c.type) << c.path;
}

TEST(AssetTable, NonceIsSixteenFreshRandomBytes) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    const std::string nonce = qa::make_nonce();
    ASSERT_EQ(nonce.size(), 24u);  // Base64 of 16 bytes, padded
    unsigned char raw[32];
    size_t raw_len = 0;
    // With a null end pointer, decoding fails if any character is left over, so success means the
    // whole string is Base64.
    ASSERT_EQ(sodium_base642bin(raw, sizeof raw, nonce.data(), nonce.size(), nullptr, &raw_len,
                                nullptr, sodium_base64_VARIANT_ORIGINAL),
              0);
    EXPECT_EQ(raw_len, 16u);
    seen.insert(nonce);
  }
  EXPECT_EQ(seen.size(), 50u);
}

TEST(AssetTable, PolicyCarriesNonceAndOptionalScriptHash) {
  EXPECT_EQ(qa::content_security_policy("abc="),
            "default-src 'self'; style-src 'self' 'unsafe-inline' 'nonce-abc='; "
            "img-src 'self' data:; object-src 'none'; base-uri 'none'; form-action 'none'; "
            "frame-ancestors 'none'");
  // A script-src replaces default-src for scripts, so it has to repeat 'self'. The caller passes
  // the hash with its quotes, but the nonce without.
  EXPECT_EQ(qa::content_security_policy("abc=", "'sha256-xyz='"),
            "default-src 'self'; style-src 'self' 'unsafe-inline' 'nonce-abc='; "
            "img-src 'self' data:; object-src 'none'; base-uri 'none'; form-action 'none'; "
            "frame-ancestors 'none'; script-src 'self' 'sha256-xyz='");
}

TEST(AssetTable, FillNonceReplacesEveryPlaceholder) {
  const auto page = qa::load_asset("/index.html");
  ASSERT_TRUE(page.has_value());
  const std::string filled = qa::fill_nonce(*page, "N0nce+/=");
  EXPECT_EQ(filled.find(qa::kNoncePlaceholder), std::string::npos);
  EXPECT_NE(filled.find("<style nonce=\"N0nce+/=\">body"), std::string::npos);
  EXPECT_NE(filled.find("<style nonce=\"N0nce+/=\">p{"), std::string::npos);
  EXPECT_EQ(qa::fill_nonce("no placeholder", "x"), "no placeholder");
  // A nonce containing the placeholder text must not loop.
  EXPECT_EQ(qa::fill_nonce("__QUILLET_NONCE__", "__QUILLET_NONCE__"), "__QUILLET_NONCE__");
}

}  // namespace
