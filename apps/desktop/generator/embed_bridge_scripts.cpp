// Build-time tool: embeds the scripts built from ui/src/bridge (by
// ui/scripts/build-bridge-scripts.mjs) in two C++ sources: the window's scripts, with the page
// policy's hash of the invoke script computed from the very bytes embedded, and the benchmark
// window's start-up probe, which only quillet-admin-bench links.
//
//   quillet_bridge_script_gen <built-scripts-dir> <shell-scripts.cpp> <bench-probe-script.cpp>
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
void write_bytes(std::ostringstream& out, const std::string& name, const std::string& text) {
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

// One built script, the name of its text in the program, and whether the page's policy allows
// it by its hash (then also written, as {name}HashSource).
struct Script {
  const char* file;
  const char* name;
  bool hashed;
};

constexpr std::array<Script, 5> kShellScripts{{
    {"relay-script.js", "kRelayScript", false},
    {"invoke-script.js", "kInvokeScript", true},
    {"window-hidden-script.js", "kWindowHiddenScript", false},
    {"window-visible-script.js", "kWindowVisibleScript", false},
    {"console-locked-script.js", "kConsoleLockedScript", false},
}};
constexpr std::array<Script, 1> kBenchScripts{
    {{"bench-probe-script.js", "kBenchProbeScript", false}}};

// The source for `scripts`, read from `dir`, after the includes given; empty when one cannot be
// read or is empty (a zero-length array would not compile).
template <size_t N>
std::string embedded(const std::string& dir, const std::array<Script, N>& scripts,
                     std::string_view includes) {
  std::array<std::string, N> texts;
  for (size_t i = 0; i < N; ++i) {
    const std::string path = dir + "/" + scripts[i].file;
    if (!read_file(path.c_str(), texts[i]) || texts[i].empty()) {
      std::fprintf(stderr, "cannot read the built script %s\n", path.c_str());
      return {};
    }
  }
  std::ostringstream out;
  out << "// Generated from ui/src/bridge by quillet_bridge_script_gen. Do not edit.\n"
      << includes << "\nnamespace quillet::shell {\nnamespace {\n";
  for (size_t i = 0; i < N; ++i) write_bytes(out, std::string(scripts[i].name) + "Bytes", texts[i]);
  out << "}  // namespace\n\n";
  for (size_t i = 0; i < N; ++i) {
    const std::string_view name = scripts[i].name;
    out << "const std::string_view " << name << "(" << name << "Bytes, sizeof " << name
        << "Bytes);\n";
    if (scripts[i].hashed) {
      out << "const std::string_view " << name << "HashSource = \"" << hash_source(texts[i])
          << "\";\n";
    }
  }
  out << "\n}  // namespace quillet::shell\n";
  return out.str();
}

bool write_file(const char* path, const std::string& text) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
  if (!file.flush()) {
    std::fprintf(stderr, "cannot write %s\n", path);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr,
                 "usage: %s <built-scripts-dir> <shell-scripts.cpp> <bench-probe-script.cpp>\n",
                 argv[0]);
    return 2;
  }
  if (sodium_init() < 0) return 1;
  const std::string shell = embedded(argv[1], kShellScripts,
                                     "#include \"quillet/shell/bridge_scripts.hpp\"\n"
                                     "#include \"quillet/shell/page_notice_scripts.hpp\"\n");
  const std::string bench =
      embedded(argv[1], kBenchScripts, "#include \"quillet/shell/bench_probe_script.hpp\"\n");
  if (shell.empty() || bench.empty()) return 1;
  return write_file(argv[2], shell) && write_file(argv[3], bench) ? 0 : 1;
}
