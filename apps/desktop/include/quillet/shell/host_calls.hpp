#pragma once
// Calls that only the window answers, for what a page cannot do by itself: saving a file where
// the user chooses. They are handled by the shell on its own thread and never reach the command
// table; a host without them answers "Command … not found" and the page falls back.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "quillet/backend/page_contract.hpp"
#include "quillet/core/atomic_file.hpp"
#include "quillet/core/json.hpp"
#include "quillet/core/result.hpp"
#include "quillet/shell/host_call.hpp"

namespace quillet::shell {

using backend::kHostCapabilities;
using backend::kHostSaveFile;

using core::write_file_atomically;

// The platform's "save as" dialog. Each platform shell supplies one.
class SaveDialog {
 public:
  using Chosen = std::function<void(std::optional<std::filesystem::path>)>;
  virtual ~SaveDialog() = default;
  // Shows the dialog with `suggested_name` filled in and confirming before replacing a file;
  // `done` gets the chosen path, or nothing when the user cancelled. Called on the shell's
  // thread; `done` runs later on that thread.
  virtual void choose(const std::string& suggested_name, Chosen done) = 0;
};

// A name that stays inside the chosen folder: no separators, no control characters.
std::string safe_file_name(std::string_view suggested);

class HostCalls {
 public:
  explicit HostCalls(SaveDialog& dialog) : dialog_(dialog) {}

  static bool is_host_call(std::string_view name) { return name.starts_with("host_"); }

  // host_capabilities: {"saveFile": true}.
  // host_save_file {suggestedName, text}: {"saved": true, "name": "<file name>"} once written,
  // {"saved": false} when the dialog was cancelled, or the write's error text.
  // A file over one call's 16 MiB comes in pieces numbered from 0 ({..., piece, more: true},
  // each answered {"received": piece}); the last (no `more`) is answered as a single call.
  void call(HostCall call, const AnswerDone& done);

  // The most a file in pieces may add up to.
  static constexpr size_t kMaxPiecedFileBytes = backend::kMaxSavedFileBytes;
  static constexpr int64_t kMaxPieceNumber = 65535;

 private:
  // Takes a piece; the whole file once the last one is in.
  core::Result<std::optional<std::string>, std::string> take_piece(const core::Json& args,
                                                                   std::string text);

  SaveDialog& dialog_;
  bool dialog_open_ = false;
  std::string pieces_;       // the pieces so far of a file coming in pieces
  int64_t next_piece_ = -1;  // the piece expected next; -1 when none is coming
};

}  // namespace quillet::shell
