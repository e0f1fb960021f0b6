/*
 * Appends text as a quoted JSON string, and turns a parsed JSON value into one canonical text: no
 * white space, members sorted by key, whole numbers only. canonical_json starts an empty string
 * that append_canonical fills while walking the value depth first, with keys and string values
 * both going through append_json_string. The first problem unwinds the whole walk and becomes the
 * error, and the text written so far is dropped.
 */
#include "quillet/core/json_writer.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "json_duplicates.hpp"

namespace quillet::core {

namespace {

bool needs_escape(char c) {
  // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative there,
  // count as below 0x20 and be escaped.
  return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20;
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  // Room for the text as it stands: most texts need no escape.
  out.reserve(out.size() + text.size() + 2);
  out += '"';
  for (const char c : text) {
    if (!needs_escape(c)) {
      out += c;
      continue;
    }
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
        out += "\\u00";
        out += kDigits[static_cast<unsigned char>(c) >> 4];
        out += kDigits[static_cast<unsigned char>(c) & 0x0F];
      }
    }
  }
  out += '"';
}

namespace {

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
      // Compared as unsigned: a value above the int64_t range would turn negative if converted,
      // and pass the limit.
      if (n > static_cast<uint64_t>(kMaxCanonicalInteger)) return number_error(value);
      out += std::to_string(n);
      return std::nullopt;
    }
    case Json::value_t::number_float: {
      // 1.0 reads as a float but is the whole number 1, as a browser would send it.
      const double d = value.get<double>();
      // The range has to be checked before the cast below, which is undefined for a double that
      // int64_t cannot hold.
      if (!std::isfinite(d) || std::trunc(d) != d ||
          std::fabs(d) > static_cast<double>(kMaxCanonicalInteger)) {
        return number_error(value);
      }
      // Going through an integer drops the float's spelling: 1e3 becomes 1000 and -0.0 becomes 0.
      out += std::to_string(static_cast<int64_t>(d));
      return std::nullopt;
    }
    case Json::value_t::string:
      append_json_string(out, value.get_ref<const std::string&>());
      return std::nullopt;
    case Json::value_t::array: {
      out += '[';
      bool first = true;
      for (const Json& item : value) {
        if (!first) out += ',';
        first = false;
        if (auto problem = append_canonical(out, item)) return problem;
      }
      out += ']';
      return std::nullopt;
    }
    case Json::value_t::object: {
      // Pointers are sorted instead of the members, so the value stays as it is and no subtree is
      // copied.
      std::vector<const std::pair<const std::string, Json>*> members;
      members.reserve(value.size());
      for (const auto& member : value.get_ref<const Json::object_t&>()) {
        if (member.first == detail::kDuplicateKeysMember) {
          return std::string("an object repeats a key, so it has no canonical form");
        }
        members.push_back(&member);
      }
      // std::string compares bytes as unsigned, so "Z" (0x5A) comes before "a" (0x61) whatever the
      // locale.
      std::sort(members.begin(), members.end(),
                [](const auto* a, const auto* b) { return a->first < b->first; });
      out += '{';
      for (size_t i = 0; i < members.size(); ++i) {
        if (i > 0) {
          // Equal keys are neighbours after the sort, so one look back finds a repeat.
          if (members[i]->first == members[i - 1]->first) {
            return std::string("an object repeats a key, so it has no canonical form");
          }
          out += ',';
        }
        append_json_string(out, members[i]->first);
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

}  // namespace quillet::core
