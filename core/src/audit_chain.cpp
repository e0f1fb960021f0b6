/*
 * Writes JSON values in one fixed text form and links such texts with SHA-256. append_canonical
 * walks a value recursively, sorting keys, adding no spaces and accepting only whole numbers, and
 * stops at the first part that has no such form. canonical_json returns the text or that problem.
 * audit_chain_value hashes the previous chain value with a canonical text, and audit_chain_line
 * places that text unchanged in the finished line, so both must be given the same text for the
 * line to match its hash.
 */
#include "quillet/core/audit_chain.hpp"

#include <sodium.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "json_duplicates.hpp"
#include "quillet/core/hex.hpp"

namespace quillet::core {

namespace {

bool needs_escape(char c) {
  // Without the cast, bytes of 0x80 and above would be negative where char is signed, and UTF-8
  // text would be taken for control characters.
  return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20;
}

void append_string(std::string& out, std::string_view text) {
  out += '"';
  while (!text.empty()) {
    // Runs of plain characters go in whole.
    const auto plain = std::find_if(text.begin(), text.end(), needs_escape);
    out.append(text.begin(), plain);
    text.remove_prefix(static_cast<size_t>(plain - text.begin()));
    if (text.empty()) break;
    const char c = text.front();
    text.remove_prefix(1);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default: {
        constexpr std::string_view kDigits = "0123456789abcdef";
        // Only control characters below 0x20 get here, so two hex digits after the zeros are
        // enough: 0x1f ends in 001f.
        out += "\\u00";
        out += kDigits[static_cast<unsigned char>(c) >> 4];
        out += kDigits[static_cast<unsigned char>(c) & 0x0F];
      }
    }
  }
  out += '"';
}

std::string number_error(const Json& value) {
  return "the number " + value.dump() +
         " has no canonical form (only whole numbers up to 2^53 - 1 are allowed)";
}

// Appends the canonical text; the first problem is the answer.
std::optional<std::string> append_canonical(std::string& out, const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      out += "null";
      return std::nullopt;
    case Json::value_t::boolean:
      out += value.get<bool>() ? "true" : "false";
      return std::nullopt;
    case Json::value_t::number_integer: {
      const int64_t n = value.get<int64_t>();
      if (n > kMaxCanonicalInteger || n < -kMaxCanonicalInteger) return number_error(value);
      out += std::to_string(n);
      return std::nullopt;
    }
    case Json::value_t::number_unsigned: {
      const uint64_t n = value.get<uint64_t>();
      if (n > static_cast<uint64_t>(kMaxCanonicalInteger)) return number_error(value);
      out += std::to_string(n);
      return std::nullopt;
    }
    case Json::value_t::number_float: {
      // 1.0 reads as a float but is the whole number 1, as a browser would send it.
      const double d = value.get<double>();
      // The range is checked before the cast below, because converting a double that does not fit
      // in int64_t is undefined. 1e3 comes out as 1000, -0.0 as 0, and 1.5 is refused.
      if (!std::isfinite(d) || std::trunc(d) != d ||
          std::fabs(d) > static_cast<double>(kMaxCanonicalInteger)) {
        return number_error(value);
      }
      out += std::to_string(static_cast<int64_t>(d));
      return std::nullopt;
    }
    case Json::value_t::string:
      append_string(out, value.get_ref<const std::string&>());
      return std::nullopt;
    case Json::value_t::array: {
      out += '[';
      bool first = true;
      for (const Json& item : value) {
        if (!first) out += ',';
        first = false;
        // On a problem, out is left half written; canonical_json then returns only the error and
        // drops the text.
        if (auto problem = append_canonical(out, item)) return problem;
      }
      out += ']';
      return std::nullopt;
    }
    case Json::value_t::object: {
      // Pointers are sorted instead of the members, which avoids copying whole subtrees.
      std::vector<const std::pair<const std::string, Json>*> members;
      members.reserve(value.size());
      for (const auto& member : value.get_ref<const Json::object_t&>()) {
        // A member with this name gets the whole object refused, whatever its value is.
        if (member.first == detail::kDuplicateKeysMember) {
          return std::string("an object repeats a key, so it has no canonical form");
        }
        members.push_back(&member);
      }
      // Names are compared byte by byte, so "Z" comes before "a". The text therefore does not
      // depend on the order in which the object keeps its members.
      std::sort(members.begin(), members.end(),
                [](const auto* a, const auto* b) { return a->first < b->first; });
      out += '{';
      for (size_t i = 0; i < members.size(); ++i) {
        if (i > 0) {
          // After the sort equal names are neighbours, so comparing with the one before finds any
          // repeat.
          if (members[i]->first == members[i - 1]->first) {
            return std::string("an object repeats a key, so it has no canonical form");
          }
          out += ',';
        }
        append_string(out, members[i]->first);
        out += ':';
        if (auto problem = append_canonical(out, members[i]->second)) return problem;
      }
      out += '}';
      return std::nullopt;
    }
    case Json::value_t::binary:
    case Json::value_t::discarded:
      break;
  }
  return std::string("a value of this kind has no canonical form");
}

}  // namespace

Result<std::string, std::string> canonical_json(const Json& value) {
  std::string out;
  if (auto problem = append_canonical(out, value)) return err(std::move(*problem));
  return out;
}

std::string audit_chain_value(std::string_view prev, std::string_view canonical) {
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  const auto update = [&](std::string_view part) {
    crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(part.data()),
                              part.size());
  };
  update(prev);
  // The newline marks where prev ends. canonical_json never writes a raw one, since append_string
  // escapes it, so "ab" with "c" and "a" with "bc" hash differently.
  update("\n");
  update(canonical);
  std::array<uint8_t, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256_final(&state, digest.data());
  return hex_encode(digest);
}

std::string audit_chain_line(std::string_view prev, std::string_view kind,
                             std::string_view canonical, std::string_view chain) {
  std::string line;
  // The fixed text takes 26 characters, which leaves 134 for prev and chain. Longer values still
  // work and only cost a reallocation.
  line.reserve(canonical.size() + kind.size() + 160);
  // prev, kind and chain go in without escaping, so they must hold no quotes, backslashes or
  // control characters. canonical goes in unquoted and must already be valid JSON. The result
  // looks like {"prev":"P","K":{"a":1},"chain":"C"} with no newline at the end.
  line.append(R"({"prev":")").append(prev).append(R"(",")").append(kind).append(R"(":)");
  line.append(canonical).append(R"(,"chain":")").append(chain).append(R"("})");
  return line;
}

}  // namespace quillet::core
