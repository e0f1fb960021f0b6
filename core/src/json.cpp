#include "quillet/core/json.hpp"

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "json_duplicates.hpp"
#include "quillet/core/json_describe.hpp"

namespace quillet::core {
namespace {

// The text of a parse error without nlohmann's "[json.exception.parse_error.101] " tag.
std::string describe(const std::exception& e) {
  std::string text = e.what();
  if (!text.empty() && text.front() == '[') {
    const auto end = text.find("] ");
    if (end != std::string::npos) text.erase(0, end + 2);
  }
  return text;
}

// Builds the value like nlohmann's own DOM parser, but notes every key that an object
// repeats under detail::kDuplicateKeysMember instead of silently keeping the last one.
class StrictBuilder : public nlohmann::json_sax<Json> {
 public:
  explicit StrictBuilder(Json& root) : root_(root) {}

  bool null() override { return put(Json(nullptr)); }
  bool boolean(bool v) override { return put(Json(v)); }
  bool number_integer(number_integer_t v) override { return put(Json(v)); }
  bool number_unsigned(number_unsigned_t v) override { return put(Json(v)); }
  bool number_float(number_float_t v, const string_t&) override { return put(Json(v)); }
  bool string(string_t& v) override { return put(Json(std::move(v))); }
  // JSON text never holds binary values.
  bool binary(binary_t&) override { return false; }

  bool start_object(std::size_t) override {
    Json* made = place(Json::object());
    stack_.push_back({made, {}, {}});
    return true;
  }
  bool key(string_t& k) override {
    Frame& frame = stack_.back();
    if (!frame.keys.insert(k).second || k == detail::kDuplicateKeysMember) {
      // Keep the first value; the marker lists the repeated name once.
      Json& marker = (*frame.value)[detail::kDuplicateKeysMember];
      if (!marker.is_array()) marker = Json::array();
      if (std::find(marker.begin(), marker.end(), k) == marker.end()) marker.push_back(k);
      frame.pending_key.reset();
      frame.skip = true;
    } else {
      frame.pending_key = k;
      frame.skip = false;
    }
    return true;
  }
  bool end_object() override {
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override {
    Json* made = place(Json::array());
    stack_.push_back({made, {}, {}});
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
  struct Frame {
    Json* value;
    std::unordered_set<std::string> keys;
    std::optional<std::string> pending_key;
    bool skip = false;
  };

  bool put(Json v) {
    place(std::move(v));
    return true;
  }

  // Stores a value at the current position; returns where it lives (or a scratch slot when
  // it is the repeated value of a duplicate key, which is dropped).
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
    if (frame.skip) {
      discarded_.push_back(std::make_unique<Json>(std::move(v)));
      frame.skip = false;
      return discarded_.back().get();
    }
    Json& slot = (*frame.value)[*frame.pending_key];
    slot = std::move(v);
    frame.pending_key.reset();
    return &slot;
  }

  Json& root_;
  std::vector<Frame> stack_;
  std::vector<std::unique_ptr<Json>> discarded_;
  std::string error_;
};

std::string too_large_text() {
  return "the answer is too large to read (more than " + std::to_string(kMaxParsedJsonBytes >> 20) +
         " MiB)";
}

}  // namespace

namespace {

// nlohmann's reader takes a NUL byte for the end of the input, so "1\0junk" would read as 1.
// No JSON text holds one (inside a string it must be escaped), so refuse it outright.
std::optional<std::string> nul_byte(std::string_view text) {
  const size_t at = text.find('\0');
  if (at == std::string_view::npos) return std::nullopt;
  return "syntax error at byte " + std::to_string(at + 1) + ": a NUL byte is not allowed";
}

}  // namespace

Result<Json, std::string> parse_json(std::string_view text) {
  if (text.size() > kMaxParsedJsonBytes) return err(too_large_text());
  if (auto refused = nul_byte(text)) return err(std::move(*refused));
  try {
    Json root;
    StrictBuilder builder(root);
    const bool ok = Json::sax_parse(text.begin(), text.end(), &builder);
    if (!ok) return err(builder.error().empty() ? std::string("invalid JSON") : builder.error());
    return root;
  } catch (const std::exception& e) {
    return err(describe(e));
  }
}

Result<Json, std::string> parse_json_plain(std::string_view text) {
  if (text.size() > kMaxParsedJsonBytes) return err(too_large_text());
  if (auto refused = nul_byte(text)) return err(std::move(*refused));
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const std::exception& e) {
    return err(describe(e));
  }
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
