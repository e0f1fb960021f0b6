#include "json_scan.hpp"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

#include "quillet/core/hex.hpp"
#include "quillet/core/json.hpp"
#include "quillet/core/json_escapes.hpp"
#include "quillet/core/utf8.hpp"
#include "thread_json_parser.hpp"

namespace quillet::core::detail {

namespace {

// As deep as the full reader goes (simdjson's DOM reader set to the same depth agrees).
constexpr size_t kMaxDepth = kMaxJsonDepth;

constexpr uint64_t kOnes = 0x0101010101010101ULL;
constexpr uint64_t kHighs = 0x8080808080808080ULL;

// The high bit of each byte of `v` that is a quote, a backslash, a control character or not
// ASCII. A borrow may mark a byte above a marked one, never below: the lowest mark is exact.
inline uint64_t special_bytes(uint64_t v) {
  const uint64_t quote = v ^ (kOnes * '"');
  const uint64_t backslash = v ^ (kOnes * '\\');
  return (((quote - kOnes) & ~quote) | ((backslash - kOnes) & ~backslash) |
          ((v - kOnes * 0x20) & ~v) | v) &
         kHighs;
}

// How far into the eight bytes at `p` the first special one is (8 when there is none).
inline size_t first_special_byte(const char* p) {
  uint64_t word;
  std::memcpy(&word, p, 8);
  const uint64_t found = special_bytes(word);
  if (found == 0) return 8;
  if constexpr (std::endian::native == std::endian::little) {
    return static_cast<size_t>(std::countr_zero(found)) / 8;
  } else {
    return 0;  // the byte loop finds it
  }
}

inline bool is_space(char c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

// Where a bare value (a number or a literal) ends, as simdjson splits the text.
inline bool ends_bare_value(char c) {
  return is_space(c) || c == ',' || c == ':' || c == '[' || c == ']' || c == '{' || c == '}' ||
         c == '"';
}

// The four hex digits at `p` (at least four bytes readable), or -1.
inline int32_t hex4(const char* p) {
  int32_t value = 0;
  for (int i = 0; i < 4; ++i) {
    const int digit = hex_digit_value(p[i]);
    if (digit < 0) return -1;
    value = (value << 4) | digit;
  }
  return value;
}

// The number forms simdjson always takes: short integers and short decimals, no exponent.
// Anything else is left to simdjson itself (false here is "not sure", not "refused").
bool is_short_plain_number(std::string_view token) {
  size_t i = 0;
  if (token[i] == '-') ++i;
  if (i == token.size()) return false;
  size_t digits = 0;
  if (token[i] == '0') {
    ++i, ++digits;
  } else {
    while (i < token.size() && token[i] >= '0' && token[i] <= '9') ++i, ++digits;
    if (digits == 0) return false;
  }
  if (i < token.size() && token[i] == '.') {
    ++i;
    size_t fraction = 0;
    while (i < token.size() && token[i] >= '0' && token[i] <= '9') ++i, ++fraction;
    if (fraction == 0) return false;
    digits += fraction;
  }
  return i == token.size() && digits <= 18;
}

// Rare number forms (exponents, long digit runs, anything malformed): simdjson reads the
// token alone, so that its own rules (range, big integers) decide.
bool simdjson_takes_number(std::string_view token) {
  simdjson::dom::parser& parser = thread_json_parser();
  simdjson::dom::element value;
  const bool taken =
      parser.parse(token.data(), token.size(), true).get(value) == simdjson::SUCCESS &&
      (value.is_number());
  trim_thread_json_parser();
  return taken;
}

bool is_bare_value(std::string_view token) {
  switch (token[0]) {
    case 't':
      return token == "true";
    case 'f':
      return token == "false";
    case 'n':
      return token == "null";
    case '-':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
      return is_short_plain_number(token) || simdjson_takes_number(token);
    default:
      return false;
  }
}

// The names whose first string value each listed entry keeps.
enum class Member : uint8_t { None, Id, Email, PublicKey };

struct StringSpan {
  size_t begin = 0;  // after the opening quote
  size_t end = 0;    // at the closing quote
  bool escaped = false;
};

// A string's value with its escapes read (the span passed the check, so it decodes).
std::string unescaped(std::string_view text, const StringSpan& span) {
  const std::string_view raw = text.substr(span.begin, span.end - span.begin);
  if (!span.escaped) return std::string(raw);
  std::string out;
  out.reserve(raw.size());
  decode_json_string(raw, out);
  return out;
}

Member member_named(std::string_view text, const StringSpan& key) {
  std::string_view name = text.substr(key.begin, key.end - key.begin);
  std::string decoded;
  if (key.escaped) {
    // An escaped name is at least as long as the name it stands for.
    if (name.size() > 64) return Member::None;
    decoded = unescaped(text, key);
    name = decoded;
  }
  switch (name.size()) {
    case 2:
      return name == "id" ? Member::Id : Member::None;
    case 5:
      return name == "email" ? Member::Email : Member::None;
    case 9:
      return name == "publicKey" ? Member::PublicKey : Member::None;
    default:
      return Member::None;
  }
}

// Checks a server answer that is handed on as it came, in one forward pass; with `keys`, also
// notes the keys of a listing as it goes.
class AnswerChecker {
 public:
  AnswerChecker(std::string_view text, std::vector<ListedKey>* keys)
      : text_(text), data_(text.data()), size_(text.size()), keys_(keys) {}

  bool run() {
    skip_space();
    if (pos_ == size_) return false;
    for (;;) {
      // A value starts at pos_.
      if (pos_ == size_) return false;
      const char c = data_[pos_];
      if (c == '{' || c == '[') {
        if (depth_ == kMaxDepth) return false;
        const bool object = c == '{';
        open_[++depth_] = object;
        if (depth_ == 1) root_is_array_ = !object;
        if (object && listing_entry()) entry_ = Entry{};
        ++pos_;
        skip_space();
        if (pos_ == size_) return false;
        if (data_[pos_] == (object ? '}' : ']')) {
          ++pos_;
          if (!close()) return false;
        } else if (object && !member_name()) {
          return false;
        } else {
          continue;
        }
      } else if (c == '"') {
        StringSpan span;
        if (!string(span)) return false;
        note_value(&span);
      } else {
        const size_t start = pos_;
        while (pos_ < size_ && !ends_bare_value(data_[pos_])) ++pos_;
        if (pos_ == start || !is_bare_value(text_.substr(start, pos_ - start))) return false;
        note_value(nullptr);
      }
      // After a value: a separator, the end of its container, or the end of the text.
      for (;;) {
        skip_space();
        if (depth_ == 0) return pos_ == size_;
        if (pos_ == size_) return false;
        const char next = data_[pos_++];
        const bool object = open_[depth_];
        if (next == ',') {
          skip_space();
          if (object && !member_name()) return false;
          break;
        }
        if (next != (object ? '}' : ']') || !close()) return false;
      }
    }
  }

 private:
  struct Entry {
    bool seen[4] = {};
    StringSpan found[4];
    bool has[4] = {};
    Member pending = Member::None;
  };

  // Inside an object that is an element of a top-level array, once opened (depth 2).
  bool listing_entry() const { return keys_ != nullptr && depth_ == 2 && root_is_array_; }

  void skip_space() {
    while (pos_ < size_ && is_space(data_[pos_])) ++pos_;
  }

  // A member's name and its colon; pos_ is left at its value.
  bool member_name() {
    if (pos_ == size_ || data_[pos_] != '"') return false;
    StringSpan name;
    if (!string(name)) return false;
    if (listing_entry()) entry_.pending = member_named(text_, name);
    skip_space();
    if (pos_ == size_ || data_[pos_] != ':') return false;
    ++pos_;
    skip_space();
    return true;
  }

  // Closes the innermost container, keeping a finished entry's key.
  bool close() {
    if (listing_entry() && open_[depth_]) keep_entry();
    --depth_;
    note_value(nullptr);
    return true;
  }

  // A value just read at the current depth; `span` when it is a string.
  void note_value(const StringSpan* span) {
    if (!listing_entry() || entry_.pending == Member::None) return;
    const auto at = static_cast<size_t>(entry_.pending);
    entry_.pending = Member::None;
    if (entry_.seen[at]) return;
    entry_.seen[at] = true;
    if (span != nullptr) {
      entry_.found[at] = *span;
      entry_.has[at] = true;
    }
  }

  void keep_entry() {
    const auto id = static_cast<size_t>(Member::Id);
    const auto key = static_cast<size_t>(Member::PublicKey);
    const auto email = static_cast<size_t>(Member::Email);
    if (!entry_.has[id] || !entry_.has[key]) return;
    std::string user_id = unescaped(text_, entry_.found[id]);
    std::string public_key = unescaped(text_, entry_.found[key]);
    if (user_id.empty() || public_key.empty()) return;
    std::string address = entry_.has[email] ? unescaped(text_, entry_.found[email]) : "";
    keys_->push_back({std::move(user_id), std::move(address), std::move(public_key)});
  }

  // A string starting at pos_ (its opening quote); pos_ is left after the closing one.
  bool string(StringSpan& span) {
    ++pos_;
    span.begin = pos_;
    for (;;) {
      while (pos_ + 8 <= size_) {
        const size_t plain = first_special_byte(data_ + pos_);
        pos_ += plain;
        if (plain < 8) break;
      }
      if (pos_ == size_) return false;
      const auto c = static_cast<unsigned char>(data_[pos_]);
      if (c == '"') {
        span.end = pos_++;
        return true;
      }
      if (c == '\\') {
        span.escaped = true;
        if (!escape()) return false;
      } else if (c < 0x20) {
        return false;
      } else if (c >= 0x80) {
        const DecodedChar decoded = decode_utf8_at(text_, pos_);
        if (!decoded.valid) return false;
        pos_ += decoded.length;
      } else {
        ++pos_;
      }
    }
  }

  // An escape at pos_ (its backslash).
  bool escape() {
    if (pos_ + 1 >= size_) return false;
    const char e = data_[pos_ + 1];
    if (json_short_escape(e) >= 0) {
      pos_ += 2;
      return true;
    }
    if (e != 'u' || pos_ + 6 > size_) return false;
    const int32_t code = hex4(data_ + pos_ + 2);
    if (code < 0) return false;
    pos_ += 6;
    if (code >= 0xDC00 && code <= 0xDFFF) return false;
    if (code < 0xD800 || code >= 0xDC00) return true;
    // A high surrogate must be followed by an escaped low one.
    if (pos_ + 6 > size_ || data_[pos_] != '\\' || data_[pos_ + 1] != 'u') return false;
    const int32_t low = hex4(data_ + pos_ + 2);
    if (low < 0xDC00 || low > 0xDFFF) return false;
    pos_ += 6;
    return true;
  }

  std::string_view text_;
  const char* data_;
  size_t size_;
  size_t pos_ = 0;
  size_t depth_ = 0;
  bool root_is_array_ = false;
  std::array<bool, kMaxDepth + 1> open_{};  // per depth: an object (true) or an array
  std::vector<ListedKey>* keys_;
  Entry entry_;
};

}  // namespace

bool scan_json(std::string_view text) {
  return AnswerChecker(text, nullptr).run();
}

std::optional<std::vector<ListedKey>> scan_json_listing_keys(std::string_view text) {
  std::vector<ListedKey> keys;
  if (!AnswerChecker(text, &keys).run()) return std::nullopt;
  return keys;
}

}  // namespace quillet::core::detail
