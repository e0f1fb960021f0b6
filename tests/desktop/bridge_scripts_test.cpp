// The scripts as the build embeds them (the bridge's two, the page notices, the benchmark's
// probe): each one strict function run at once, adding nothing to the page but what it defines
// itself, and the page policy's hash made from the very bytes the window injects.
#include <array>
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <sodium.h>

#include "quillet/shell/bench_probe_script.hpp"
#include "quillet/shell/bridge_scripts.hpp"
#include "quillet/shell/page_notice_scripts.hpp"

namespace qs = quillet::shell;

namespace {

std::string hash_source_of(std::string_view text) {
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(text.data()),
                     text.size());
  std::array<char,
             sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)>
      encoded{};
  sodium_bin2base64(encoded.data(), encoded.size(), digest.data(), digest.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  return "'sha256-" + std::string(encoded.data()) + "'";
}

struct Script {
  const char* name;
  std::string_view text;
};

const std::array<Script, 6> kScripts{{{"relay", qs::kRelayScript},
                                      {"invoke", qs::kInvokeScript},
                                      {"window hidden", qs::kWindowHiddenScript},
                                      {"window visible", qs::kWindowVisibleScript},
                                      {"console locked", qs::kConsoleLockedScript},
                                      {"bench probe", qs::kBenchProbeScript}}};

TEST(BridgeScripts, PolicyHashIsOfTheInjectedBytes) {
  ASSERT_EQ(sodium_init() < 0, false);
  // The window injects the script as a C string: a zero byte would cut it short of the hash.
  EXPECT_EQ(qs::kInvokeScript.find('\0'), std::string_view::npos);
  EXPECT_EQ(qs::kInvokeScriptHashSource, hash_source_of(qs::kInvokeScript));
}

// A bundler's module loader, a name it exports or code made from text would all be new ways in
// for the page's own scripts; the built text must be the one function the sources describe.
TEST(BridgeScripts, EachIsOneStrictFunctionWithNoLoaderOrEval) {
  for (const Script& script : kScripts) {
    SCOPED_TRACE(script.name);
    EXPECT_TRUE(script.text.starts_with("(function() {\n  \"use strict\";\n"));
    EXPECT_TRUE(script.text.ends_with("\n})();\n"));
    // The one top-level statement: the function's own body is indented.
    const std::string_view body = script.text.substr(0, script.text.size() - 6);
    EXPECT_EQ(body.find("\n}"), std::string_view::npos);
    EXPECT_EQ(body.find("\n("), std::string_view::npos);
    for (std::string_view banned : {"eval", "Function(", "import", "require", "globalThis", "self.",
                                    "exports", "define(", "__vite", "sourceMappingURL"}) {
      EXPECT_EQ(script.text.find(banned), std::string_view::npos) << banned;
    }
  }
}

TEST(BridgeScripts, OnlyTheRelayReachesTheWindowHandler) {
  EXPECT_NE(qs::kRelayScript.find("window.webkit.messageHandlers.quillet"), std::string_view::npos);
  EXPECT_EQ(qs::kInvokeScript.find("webkit"), std::string_view::npos);
  EXPECT_NE(qs::kInvokeScript.find("Object.defineProperty(host, \"__quillet\""),
            std::string_view::npos);
}

}  // namespace
