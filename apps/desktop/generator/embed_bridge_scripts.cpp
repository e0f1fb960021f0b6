// Build-time tool: embeds the two built bridge scripts (ui/src/bridge, built by
// ui/scripts/build-bridge-scripts.mjs) in a C++ source, with the page policy's hash of the
// invoke script computed from the very bytes embedded.
//
//   quillet_bridge_script_gen <relay-script.js> <invoke-script.js> <output.cpp>
#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>

#include <sodium.h>

namespace {

bool read_file(const char* path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// The script as one '\xHH' literal per byte: nothing in the text can end or change one, and a
// byte above 127 is a char whether char is signed or not (as a number it would be a narrowing
// error where char is unsigned).
void write_bytes(std::ostringstream& out, const char* name, const std::string& text) {
  constexpr std::string_view kHex = "0123456789abcdef";
  out << "constexpr char " << name << "[] = {";
  for (size_t i = 0; i < text.size(); ++i) {
    if (i % 12 == 0) out << "\n    ";
    const auto byte = static_cast<unsigned char>(text[i]);
    out << "'\\x" << kHex[byte >> 4] << kHex[byte & 0xf] << "',";
  }
  out << "\n};\n";
}

// 'sha256-{Base64 digest}', the policy's source for a script of exactly these bytes.
std::string hash_source(const std::string& text) {
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(text.data()),
                     text.size());
  constexpr int kVariant = sodium_base64_VARIANT_ORIGINAL;
  std::string encoded(sodium_base64_ENCODED_LEN(digest.size(), kVariant), '\0');
  sodium_bin2base64(encoded.data(), encoded.size(), digest.data(), digest.size(), kVariant);
  encoded.resize(encoded.size() - 1);  // the encoder's terminating zero
  return "'sha256-" + encoded + "'";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <relay-script.js> <invoke-script.js> <output.cpp>\n", argv[0]);
    return 2;
  }
  std::string relay;
  std::string invoke;
  if (!read_file(argv[1], relay) || !read_file(argv[2], invoke) || relay.empty() ||
      invoke.empty()) {
    std::fprintf(stderr, "cannot read the built bridge scripts %s and %s\n", argv[1], argv[2]);
    return 1;
  }
  if (sodium_init() < 0) return 1;

  std::ostringstream out;
  out << "// Generated from ui/src/bridge by quillet_bridge_script_gen. Do not edit.\n"
      << "#include \"quillet/shell/bridge_scripts.hpp\"\n\n"
      << "namespace quillet::shell {\nnamespace {\n";
  write_bytes(out, "kRelayBytes", relay);
  write_bytes(out, "kInvokeBytes", invoke);
  out << "}  // namespace\n\n"
      << "const std::string_view kRelayScript(kRelayBytes, sizeof kRelayBytes);\n"
      << "const std::string_view kInvokeScript(kInvokeBytes, sizeof kInvokeBytes);\n"
      << "const std::string_view kInvokeScriptHashSource = \"" << hash_source(invoke) << "\";\n\n"
      << "}  // namespace quillet::shell\n";

  std::ofstream file(argv[3], std::ios::binary | std::ios::trunc);
  file << out.str();
  if (!file.flush()) {
    std::fprintf(stderr, "cannot write %s\n", argv[3]);
    return 1;
  }
  return 0;
}
