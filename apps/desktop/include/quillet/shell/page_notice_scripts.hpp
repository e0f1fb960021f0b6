#pragma once
// What the window tells its page of things only the window sees, as scripts it runs in the
// page's own world. Their source is TypeScript, ui/src/bridge/page-notices.ts; the build embeds
// what it builds from it.
#include <string_view>

namespace quillet::shell {

// The window went out of sight (covered or minimised), or is in sight again: the backdrop stops
// or resumes drawing.
extern const std::string_view kWindowHiddenScript;
extern const std::string_view kWindowVisibleScript;
// The session locked the console (screen lock, sleep): the page shows its lock screen.
extern const std::string_view kConsoleLockedScript;

}  // namespace quillet::shell
