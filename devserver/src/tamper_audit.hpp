#pragma once
// Development only: `quillet-devserver tamper-audit`, which deletes or rewrites one audit event
// in a store file, so that the console's check of the log between exports can be shown and
// tested. A real server offers nothing like it; neither does the running dev server.
#include <ostream>

namespace quillet::devserver {

inline constexpr const char* kTamperUsage =
    "usage: quillet-devserver tamper-audit --db PATH (--delete EVENT_ID | --edit EVENT_ID FIELD "
    "VALUE)\n"
    "  FIELD is one of actorEmail, action, targetName, detail, ip";

// argv[0] is "tamper-audit". Answers the exit status: 0 done, 1 no such event or store, 2 usage.
int run_tamper_audit(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace quillet::devserver
