// The strict record reader over arbitrary text: never throws, never crashes, and a failure
// always carries a description.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "quillet/core/json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = quillet::core::parse_json(text);
  // Text the parser refuses ends the run here, so only well-formed JSON exercises the record
  // reader.
  if (!parsed) {
    if (parsed.error().empty()) __builtin_trap();
    return 0;
  }
  // The getters' results are dropped on purpose: a missing or mistyped member should show up in
  // ok() and error(), which are looked at once the calls are done.
  quillet::core::RecordReader reader(*parsed, "Fuzzed");
  (void)reader.string("id");
  (void)reader.optional_string("name");
  (void)reader.nullable_string("parentId");
  (void)reader.boolean("active");
  (void)reader.optional_boolean("existing");
  (void)reader.u32("memoryKiB");
  if (const auto* nested = reader.optional_object("kdf")) {
    quillet::core::RecordReader inner(*nested, "WireKdf");
    (void)inner.u32("iterations");
    (void)inner.string("salt");
    // The nested reader has its own ok() and error(), so it is checked separately from the outer
    // one.
    if (!inner.ok() && inner.error().empty()) __builtin_trap();
  }
  (void)reader.optional_array("folders");
  (void)reader.optional_any("policies");
  if (!reader.ok() && reader.error().empty()) __builtin_trap();
  return 0;
}
