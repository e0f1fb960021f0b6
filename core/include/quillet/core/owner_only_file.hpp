#pragma once
// Reading a secret the user keeps in a file (a token, a master password): the file must be a
// regular file of the user's own that no other user may read or write.
#include <cstddef>
#include <string>
#include <string_view>

#include "quillet/core/result.hpp"

namespace quillet::core {

// The first line of `path` (its line end removed). `name` starts every message, for example
// "--token-file /x"; `what` names the content in "… is too large for a token". Every buffer that
// held the content is wiped, and on success the caller owns (and wipes) the answer.
Result<std::string, std::string> read_owner_only_line(const std::string& path,
                                                      std::string_view name, std::string_view what,
                                                      size_t max_bytes);

}  // namespace quillet::core
