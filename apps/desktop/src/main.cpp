// Quillet Admin opens its window and takes no arguments, except for one mode that opens none:
// `quillet-admin verify-audit FILE` checks a chained audit export and ends.

#include <cstdio>
#include <string_view>

#include "quillet/core/audit_verify.hpp"
#include "quillet/core/process_hardening.hpp"
#include "quillet/shell/startup.hpp"

namespace {

int verify_audit(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: quillet-admin verify-audit FILE\n", stderr);
    return quillet::core::exit_status(quillet::core::AuditVerdictKind::Unreadable);
  }
  const auto verdict = quillet::core::verify_audit_file(argv[2]);
  // The verdict goes to standard output; a file that cannot be read is an error.
  std::FILE* out = verdict.kind == quillet::core::AuditVerdictKind::Unreadable ? stderr : stdout;
  std::fprintf(out, "%s\n", verdict.message.c_str());
  return quillet::core::exit_status(verdict.kind);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::string_view(argv[1]) == "verify-audit") return verify_audit(argc, argv);
  // The page's calls are answered on a few worker threads at once; this process holds keys.
  quillet::core::harden_process(2, quillet::core::HoldsKeys::yes);
  return quillet::shell::run_quillet_admin();
}
