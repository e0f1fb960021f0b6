#pragma once
// Checks a chained audit export: every line's chain value, the links between lines, and the
// summary at the end. Finds the first line that breaks the chain and says why.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace quillet::core {

enum class AuditVerdictKind { Valid = 0, Broken = 1, Unreadable = 2 };

struct AuditVerdict {
  AuditVerdictKind kind = AuditVerdictKind::Unreadable;
  // "valid: N events from … to …, head …" and a line about the export, or the reason the file
  // is broken or cannot be read.
  std::string message;
  size_t events = 0;
  std::string head;
};

// The exit status of `quillet-admin verify-audit` for a verdict: 0, 1 or 2.
inline int exit_status(AuditVerdictKind kind) {
  return static_cast<int>(kind);
}

AuditVerdict verify_audit_export(std::string_view text);
// Reads the file first; a file that cannot be read is Unreadable.
AuditVerdict verify_audit_file(const std::filesystem::path& path);

}  // namespace quillet::core
