#include "quillet/core/json.hpp"

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "json_duplicates.hpp"
#include "quillet/core/json_describe.hpp"
#include "quillet/core/short_text.hpp"

namespace quillet::core {
namespace {

// The text of a parse error without nlohmann's "[json.exception.parse_error.101] " tag.
std::string describe(const std::exception& e) {
  std::string text = e.what();
  if (!text.empty() && text.front() == '[') {
    const auto end = text.find("] ");
    if (end != std::string::npos) text.erase(0, end + 2);
  }
  // The reader quotes the token it stopped in, which may be most of the text.
  return shortened(text);
}

std::string too_large_text() {
  return "the answer is too large to read (more than " + std::to_string(kMaxParsedJsonBytes >> 20) +
         " MiB)";
}

constexpr std::string_view kTooDeepText = "the answer is nested too deeply";

// nlohmann's reader takes a NUL byte for the end of the input, so "1\0junk" would read as 1.
// No JSON text holds one (inside a string it must be escaped), so refuse it outright.
std::optional<std::string> nul_byte(std::string_view text) {
  const size_t at = text.find('\0');
  if (at == std::string_view::npos) return std::nullopt;
  return "syntax error at byte " + std::to_string(at + 1) + ": a NUL byte is not allowed";
}

// Builds the value like nlohmann's own DOM parser, in time linear in the text: the ordered
// map's own insert looks through every key before it, which made an object of n keys cost
// n² comparisons. Each open object keeps a hash of its keys instead, and new members are
// appended. A repeated key either keeps the last value, as the plain parser does, or (strict)
// keeps the first and is noted under detail::kDuplicateKeysMember.
class LinearBuilder : public nlohmann::json_sax<Json> {
 public:
  LinearBuilder(Json& root, bool strict) : root_(root), strict_(strict) {}

  bool null() override { return put(Json(nullptr)); }
  bool boolean(bool v) override { return put(Json(v)); }
  bool number_integer(number_integer_t v) override { return put(Json(v)); }
  bool number_unsigned(number_unsigned_t v) override { return put(Json(v)); }
  bool number_float(number_float_t v, const string_t&) override { return put(Json(v)); }
  bool string(string_t& v) override { return put(Json(std::move(v))); }
  // JSON text never holds binary values.
  bool binary(binary_t&) override { return false; }

  bool start_object(std::size_t) override {
    if (too_deep()) return false;
    Json* made = place(Json::object());
    stack_.emplace_back(made);
    return true;
  }
  bool key(string_t& k) override {
    Frame& frame = stack_.back();
    // In a strict parse the marker's own name is never a member the server may set.
    if (!strict_ || k != detail::kDuplicateKeysMember) {
      const auto [at, fresh] = frame.index.try_emplace(k, members(frame).size());
      if (fresh) {
        frame.target = Target::Append;
        frame.pending_key = std::move(k);
        return true;
      }
      if (!strict_) {
        frame.target = Target::Replace;
        frame.replace_at = at->second;
        return true;
      }
    }
    // Keep the first value; the marker lists the repeated name once.
    frame.target = Target::Discard;
    if (!frame.marker_at) {
      frame.marker_at = members(frame).size();
      members(frame).emplace_back(detail::kDuplicateKeysMember, Json::array());
    }
    if (frame.marked.insert(k).second) members(frame)[*frame.marker_at].second.push_back(k);
    return true;
  }
  bool end_object() override {
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override {
    if (too_deep()) return false;
    Json* made = place(Json::array());
    stack_.emplace_back(made);
    return true;
  }
  bool end_array() override {
    stack_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    error_ = describe(e);
    return false;
  }

  const std::string& error() const { return error_; }

 private:
  enum class Target { Append, Replace, Discard };
  struct Frame {
    explicit Frame(Json* v) : value(v) {}
    Json* value;
    std::unordered_map<std::string, size_t> index;  // key → its place among the members
    std::string pending_key;
    Target target = Target::Append;
    size_t replace_at = 0;
    std::optional<size_t> marker_at;
    std::unordered_set<std::string> marked;
  };

  // The members of an object in order, appended to without the map's search.
  static Json::object_t::Container& members(Frame& frame) {
    return frame.value->get_ref<Json::object_t&>();
  }

  // Checked as each container opens, so the tree never gets deeper than the limit.
  bool too_deep() {
    if (stack_.size() < kMaxJsonDepth) return false;
    error_ = kTooDeepText;
    return true;
  }

  bool put(Json v) {
    place(std::move(v));
    return true;
  }

  // Stores a value at the current position; returns where it lives (or a scratch slot when
  // it is the repeated value of a duplicate key, which is dropped). An open container's
  // address holds while it is open: only the innermost one grows.
  Json* place(Json v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    Frame& frame = stack_.back();
    if (frame.value->is_array()) {
      frame.value->push_back(std::move(v));
      return &frame.value->back();
    }
    switch (frame.target) {
      case Target::Discard:
        discarded_.push_back(std::make_unique<Json>(std::move(v)));
        return discarded_.back().get();
      case Target::Replace: {
        Json& slot = members(frame)[frame.replace_at].second;
        slot = std::move(v);
        return &slot;
      }
      case Target::Append:
        break;
    }
    auto& list = members(frame);
    list.emplace_back(std::move(frame.pending_key), std::move(v));
    return &list.back().second;
  }

  Json& root_;
  bool strict_;
  std::vector<Frame> stack_;
  std::vector<std::unique_ptr<Json>> discarded_;
  std::string error_;
};

Result<Json, std::string> parse_linear(std::string_view text, bool strict,
                                       size_t max_bytes = kMaxParsedJsonBytes) {
  if (text.size() > max_bytes) return err(too_large_text());
  if (auto refused = nul_byte(text)) return err(std::move(*refused));
  try {
    Json root;
    LinearBuilder builder(root, strict);
    const bool ok = Json::sax_parse(text.begin(), text.end(), &builder);
    if (!ok) return err(builder.error().empty() ? std::string("invalid JSON") : builder.error());
    return root;
  } catch (const std::exception& e) {
    return err(describe(e));
  }
}

}  // namespace

Result<Json, std::string> parse_json(std::string_view text) {
  return parse_linear(text, true);
}

Result<Json, std::string> parse_json_plain(std::string_view text) {
  return parse_linear(text, false);
}

Result<Json, std::string> parse_json_file(std::string_view text) {
  return parse_linear(text, false, std::numeric_limits<size_t>::max());
}

bool is_nesting_error(std::string_view error) {
  return error == kTooDeepText;
}

namespace {

MemberWording record_wording() {
  return {
      .missing = [](std::string_view key) { return "missing field `" + std::string(key) + "`"; },
      .wrong_type =
          [](std::string_view, const Json& found, JsonKind expected) {
            return invalid_type_text(found, expected_text(expected));
          },
      .repeated = [](std::string_view key) { return "duplicate field `" + std::string(key) + "`"; },
  };
}

}  // namespace

RecordReader::RecordReader(const Json& value, std::string_view what)
    : reader_(value, record_wording()) {
  if (!value.is_object()) fail(invalid_type_text(value, "struct " + std::string(what)));
}

void RecordReader::fail(std::string description) {
  reader_.fail(std::move(description));
}

std::string RecordReader::string(std::string_view key) {
  return reader_.string(key, Presence::Required).value_or(std::string());
}

std::optional<std::string> RecordReader::optional_string(std::string_view key) {
  return reader_.string(key, Presence::Optional);
}

std::optional<std::string> RecordReader::nullable_string(std::string_view key) {
  return reader_.string(key, Presence::Nullable);
}

bool RecordReader::boolean(std::string_view key) {
  return reader_.boolean(key, Presence::Required).value_or(false);
}

std::optional<bool> RecordReader::optional_boolean(std::string_view key) {
  return reader_.boolean(key, Presence::Optional);
}

uint32_t RecordReader::u32(std::string_view key) {
  const Json* v = reader_.find(key, Presence::Required);
  if (v == nullptr) return 0;
  // Only JSON integers count: 12.5 and 1e3 are read as floating point numbers.
  if (v->is_number_unsigned()) {
    const auto n = v->get<uint64_t>();
    if (n <= std::numeric_limits<uint32_t>::max()) return static_cast<uint32_t>(n);
  } else if (v->is_number_integer()) {
    const auto n = v->get<int64_t>();  // "-0" arrives here as a signed zero
    if (n >= 0 && n <= std::numeric_limits<uint32_t>::max()) return static_cast<uint32_t>(n);
  } else {
    fail(invalid_type_text(*v, "u32"));
    return 0;
  }
  fail("invalid value: " + describe_json_value(*v) + ", expected u32");
  return 0;
}

const Json* RecordReader::object(std::string_view key) {
  return reader_.member(key, JsonKind::Object, Presence::Required);
}

const Json* RecordReader::optional_object(std::string_view key) {
  return reader_.member(key, JsonKind::Object, Presence::Optional);
}

const Json* RecordReader::nullable_object(std::string_view key) {
  return reader_.member(key, JsonKind::Object, Presence::Nullable);
}

const Json* RecordReader::optional_array(std::string_view key) {
  return reader_.member(key, JsonKind::Array, Presence::Optional);
}

const Json* RecordReader::array(std::string_view key) {
  return reader_.member(key, JsonKind::Array, Presence::Required);
}

const Json* RecordReader::optional_any(std::string_view key) {
  return reader_.find(key, Presence::Optional);
}

}  // namespace quillet::core
