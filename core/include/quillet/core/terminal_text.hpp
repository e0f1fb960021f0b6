#pragma once
// Text from a file written to a terminal as itself and nothing more: a control character could
// move the cursor, hide what follows or start a line the program never wrote.
#include <string>
#include <string_view>

namespace quillet::core {

// `text` with every control character (C0, DEL, C1), every bidirectional control, the
// backslash and every byte that is not UTF-8 written as an escape: \n, \r, \t, \\, \u001b,
// \u202e, \xff. Other text is kept as it is.
std::string terminal_text(std::string_view text);

}  // namespace quillet::core
