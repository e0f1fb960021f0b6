/*
 * Reads typed members out of a JSON value and remembers the first failure. The typed getters go
 * through member, which checks the kind, and find, which settles repeated, missing and null
 * members. An empty result can mean a failure or just an absent optional member, so only the
 * recorded error tells the two apart.
 */
#include "quillet/core/member_reader.hpp"

#include "json_duplicates.hpp"

namespace quillet::core {

namespace {

bool is_kind(const Json& value, JsonKind kind) {
  return (kind == JsonKind::String && value.is_string()) ||
         (kind == JsonKind::Boolean && value.is_boolean()) ||
         (kind == JsonKind::Array && value.is_array()) ||
         (kind == JsonKind::Object && value.is_object());
}

}  // namespace

std::string_view expected_text(JsonKind kind) {
  // In the order of JsonKind.
  static constexpr std::string_view kWords[] = {"a string", "a boolean", "a sequence", "a map"};
  return kWords[static_cast<size_t>(kind)];
}

void MemberReader::fail(std::string description) {
  // Later failures are ignored, so the error names the first problem met.
  if (!error_) error_ = std::move(description);
}

// The marker is the array of names that the strict parse adds to an object; without it no key
// counts as repeated.
bool MemberReader::repeated(std::string_view key) const {
  const auto marker = object_->find(detail::kDuplicateKeysMember);
  if (marker == object_->end() || !marker->is_array()) return false;
  for (const Json& name : *marker) {
    if (name.is_string() && name.get_ref<const std::string&>() == key) return true;
  }
  return false;
}

const Json* MemberReader::find(std::string_view key, Presence presence) {
  const Json* found = nullptr;
  if (object_->is_object()) {
    // Tested before the lookup and whatever the presence, so a repeated optional member fails too.
    // A reader given no wording for repeats skips this test.
    if (wording_.repeated && repeated(key)) {
      fail(wording_.repeated(key));
      return nullptr;
    }
    const auto it = object_->find(key);
    if (it != object_->end()) found = &*it;
  }
  if (found == nullptr) {
    if (presence == Presence::Required) fail(wording_.missing(key));
    return nullptr;
  }
  // Only Nullable treats null as absent. An Optional member set to null is returned, and then
  // fails the kind check in member.
  if (presence == Presence::Nullable && found->is_null()) return nullptr;
  return found;
}

const Json* MemberReader::member(std::string_view key, JsonKind kind, Presence presence) {
  const Json* value = find(key, presence);
  if (value == nullptr) return nullptr;
  if (!is_kind(*value, kind)) {
    fail(wording_.wrong_type(key, *value, kind));
    return nullptr;
  }
  return value;
}

std::optional<std::string> MemberReader::string(std::string_view key, Presence presence) {
  const Json* value = member(key, JsonKind::String, presence);
  if (value == nullptr) return std::nullopt;
  return value->get<std::string>();
}

std::optional<bool> MemberReader::boolean(std::string_view key, Presence presence) {
  const Json* value = member(key, JsonKind::Boolean, presence);
  if (value == nullptr) return std::nullopt;
  return value->get<bool>();
}

std::optional<std::vector<std::string>> MemberReader::strings(std::string_view key,
                                                              Presence presence) {
  const Json* value = member(key, JsonKind::Array, presence);
  if (value == nullptr) return std::nullopt;
  std::vector<std::string> items;
  items.reserve(value->size());
  for (const Json& item : *value) {
    // One wrong item drops the whole list: ["a", 1] records an error and gives nothing, not just
    // "a".
    if (!item.is_string()) {
      fail(wording_.wrong_type(key, item, JsonKind::String));
      return std::nullopt;
    }
    items.push_back(item.get<std::string>());
  }
  return items;
}

}  // namespace quillet::core
