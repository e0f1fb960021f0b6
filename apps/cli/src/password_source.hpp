#pragma once
// Where the command line takes the master password from: never its argument list or the
// environment, which other processes can read in /proc.
#include <string>

#include "quillet/core/result.hpp"

namespace quillet::cli {

inline constexpr size_t kMaxPasswordBytes = 1024;

// From `password_file` when given (one line, a file of the user's own that no other user may
// read or write: the same rule as quillet-admin-web's --token-file); otherwise typed at the
// terminal without echo when standard input is one; otherwise the first line of standard
// input. The caller wipes the answer.
core::Result<std::string, std::string> read_master_password(const std::string& password_file,
                                                            const std::string& email);

}  // namespace quillet::cli
