#pragma once
// The answer both front doors give the page for one call: the command's value as JSON text,
// or its message unchanged. The window hands the two parts to its script; the browser bridge
// sends them as one object.
#include <string>

#include "quillet/backend/admin_state.hpp"

namespace quillet::backend {

struct PageAnswer {
  bool ok = false;
  std::string text;
};

// A passed-on server answer is moved, not copied.
PageAnswer answer_of(CommandResult result);
// {"ok": value} or {"err": "message"}; a message's bytes that are not UTF-8 are replaced.
std::string answer_json(PageAnswer answer);

}  // namespace quillet::backend
