// Reading a call's JSON text without leaving its secrets behind. The JSON reader collects
// every string in a token buffer that grows by reallocation and is freed unwiped, so each
// secret value is decoded here, once, into a string of its final size, and blanked out of
// the text before the reader sees it; it is put into the parsed tree afterwards.
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quillet/backend/argument_reader.hpp"
#include "quillet/backend/command_table.hpp"
#include "quillet/core/json.hpp"
#include "quillet/core/json_escapes.hpp"
#include "quillet/core/secret.hpp"

namespace quillet::backend {

namespace {

using core::Json;
using Step = std::variant<std::string, size_t>;

// A call nested deeper than the JSON reader takes is refused unread, so no secret past the
// walk's reach can get to the reader.
constexpr size_t kMaxDepth = core::kMaxJsonDepth;

struct Spot {
  std::vector<Step> path;
  size_t begin;  // the opening quote
  size_t end;    // one past the closing quote
};

// Walks the text's structure and notes every string value of a secret member, with the path
// that leads to it. Stops quietly at the first thing that is not JSON: the reader reports it.
class SecretSpotFinder {
 public:
  explicit SecretSpotFinder(std::string_view text) : text_(text) {}

  std::vector<Spot> run() {
    value(false, 0);
    return std::move(spots_);
  }

  bool too_deep() const { return too_deep_; }

 private:
  void space() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r'))
      ++at_;
  }

  // Moves past one string token; false when it does not end.
  bool skip_string() {
    ++at_;
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      if (c == '"') return true;
      if (c == '\\') ++at_;
    }
    return false;
  }

  // Steps past an opening bracket; true when the container closes at once.
  bool empty_container(char close) {
    ++at_;
    space();
    if (at_ < text_.size() && text_[at_] == close) {
      ++at_;
      return true;
    }
    return false;
  }

  enum class Next { Member, Closed, Broken };

  // After a member or element: a comma (another follows), the closing bracket, or neither.
  Next comma_or_close(char close) {
    space();
    if (at_ < text_.size() && text_[at_] == ',') {
      ++at_;
      return Next::Member;
    }
    if (at_ < text_.size() && text_[at_] == close) {
      ++at_;
      return Next::Closed;
    }
    return Next::Broken;
  }

  bool value(bool secret, size_t depth) {
    space();
    if (at_ >= text_.size()) return false;
    const char c = text_[at_];
    if ((c == '{' || c == '[') && depth >= kMaxDepth) {
      too_deep_ = true;
      return false;
    }
    if (c == '{') return object(depth + 1);
    if (c == '[') return array(depth + 1);
    if (c == '"') {
      const size_t begin = at_;
      if (!skip_string()) return false;
      if (secret) spots_.push_back({path_, begin, at_});
      return true;
    }
    const size_t begin = at_;
    while (at_ < text_.size() && std::strchr(",]} \t\r\n", text_[at_]) == nullptr) ++at_;
    return at_ > begin;
  }

  bool object(size_t depth) {
    if (empty_container('}')) return true;
    for (;;) {
      space();
      if (at_ >= text_.size() || text_[at_] != '"') return false;
      const size_t begin = at_;
      if (!skip_string()) return false;
      // Member names are not secret: a plain decoded copy is fine.
      std::string name;
      const std::string_view raw = text_.substr(begin + 1, at_ - begin - 2);
      name.reserve(raw.size());
      if (!core::decode_json_string(raw, name)) return false;
      space();
      if (at_ >= text_.size() || text_[at_] != ':') return false;
      ++at_;
      const bool secret = is_secret_argument(name);
      path_.emplace_back(std::move(name));
      const bool read = value(secret, depth);
      path_.pop_back();
      if (!read) return false;
      const Next next = comma_or_close('}');
      if (next != Next::Member) return next == Next::Closed;
    }
  }

  bool array(size_t depth) {
    if (empty_container(']')) return true;
    for (size_t index = 0;; ++index) {
      path_.emplace_back(index);
      const bool read = value(false, depth);
      path_.pop_back();
      if (!read) return false;
      const Next next = comma_or_close(']');
      if (next != Next::Member) return next == Next::Closed;
    }
  }

  std::string_view text_;
  size_t at_ = 0;
  std::vector<Step> path_;
  std::vector<Spot> spots_;
  bool too_deep_ = false;
};

// Whether the text's first byte past white space can begin a JSON value. The reader itself
// skips a byte-order mark, which the walk would take for a bare word and so miss every
// secret after it.
bool starts_as_json(std::string_view text) {
  const size_t at = text.find_first_not_of(" \t\r\n");
  if (at == std::string_view::npos) return false;
  return std::string_view("{[\"-0123456789tfn").find(text[at]) != std::string_view::npos;
}

Json* follow(Json& root, const std::vector<Step>& path) {
  Json* node = &root;
  for (const Step& step : path) {
    if (const auto* name = std::get_if<std::string>(&step)) {
      if (!node->is_object()) return nullptr;
      auto it = node->find(*name);
      if (it == node->end()) return nullptr;
      node = &*it;
    } else {
      const size_t index = std::get<size_t>(step);
      if (!node->is_array() || index >= node->size()) return nullptr;
      node = &(*node)[index];
    }
  }
  return node;
}

// The decoded secrets, wiped whatever way the call ends.
class Secrets {
 public:
  explicit Secrets(size_t count) { values_.reserve(count); }
  ~Secrets() {
    for (std::string& value : values_) core::wipe_string(value);
  }
  Secrets(const Secrets&) = delete;
  Secrets& operator=(const Secrets&) = delete;
  std::string& add(size_t room) {
    std::string& value = values_.emplace_back();
    value.reserve(room);
    return value;
  }
  std::string& operator[](size_t i) { return values_[i]; }

 private:
  std::vector<std::string> values_;
};

void wipe_secrets_in(Json& value) {
  if (value.is_object()) {
    for (auto& [name, member] : value.items()) {
      if (member.is_string() && is_secret_argument(name)) {
        core::wipe_string(member.get_ref<std::string&>());
      } else {
        wipe_secrets_in(member);
      }
    }
  } else if (value.is_array()) {
    for (Json& element : value) wipe_secrets_in(element);
  }
}

}  // namespace

core::Result<Json, std::string> parse_arguments(std::span<char> text) {
  const std::string_view view(text.data(), text.size());
  if (!starts_as_json(view)) {
    return core::err(std::string("the call's arguments do not begin with a JSON value"));
  }
  SecretSpotFinder scanner(view);
  const std::vector<Spot> spots = scanner.run();
  if (scanner.too_deep()) return core::err(std::string("the call is nested too deeply"));
  Secrets secrets(spots.size());
  bool readable = true;
  for (const Spot& spot : spots) {
    const std::string_view raw = view.substr(spot.begin + 1, spot.end - spot.begin - 2);
    std::string& value = secrets.add(raw.size());
    if (!core::decode_json_string(raw, value)) readable = false;
    // Still valid JSON: an empty string and spaces where the value was.
    std::memset(text.data() + spot.begin, ' ', spot.end - spot.begin);
    text[spot.begin] = '"';
    text[spot.begin + 1] = '"';
  }
  if (!readable) return core::err(std::string("a secret member is not a valid JSON string"));
  auto parsed = core::parse_json_plain(view);
  if (!parsed) return parsed;
  for (size_t i = 0; i < spots.size(); ++i) {
    Json* slot = follow(*parsed, spots[i].path);
    if (slot == nullptr || !slot->is_string()) continue;
    std::string& held = slot->get_ref<std::string&>();
    core::wipe_string(held);
    held.swap(secrets[i]);
  }
  return parsed;
}

void ArgumentTree::wipe() {
  wipe_secrets_in(json_);
}

bool has_secret_arguments(const Json& args) {
  if (args.is_object()) {
    for (const auto& [name, member] : args.items()) {
      if ((member.is_string() && is_secret_argument(name)) || has_secret_arguments(member)) {
        return true;
      }
    }
  } else if (args.is_array()) {
    for (const Json& element : args) {
      if (has_secret_arguments(element)) return true;
    }
  }
  return false;
}

}  // namespace quillet::backend
