/*
 * Answers the page's calls to the host: what it can do, and saving a text through a save dialog.
 * call() checks the arguments, take_piece() gathers a text that may come over several calls, and
 * once it is whole the dialog's callback writes it to the chosen path. The gathered text, the
 * number of the next piece and the open-dialog flag live in the object between calls, so one file
 * at a time is under way.
 */
#include "quillet/shell/host_calls.hpp"

#include <memory>
#include <utility>

namespace quillet::shell {

namespace {

// Reads a required string argument with the bridge's own wording for a bad one.
core::Result<std::string, std::string> string_argument(const core::Json& args,
                                                       std::string_view command,
                                                       std::string_view key) {
  const auto found = args.find(std::string(key));
  if (found == args.end()) {
    return core::err("command " + std::string(command) + " missing required key " +
                     std::string(key));
  }
  if (!found->is_string()) {
    return core::err("invalid args `" + std::string(key) + "` for command `" +
                     std::string(command) + "`: expected a string, found " + found->type_name());
  }
  return found->get<std::string>();
}

}  // namespace

// Separators and control characters become underscores, so the result is one path component:
// "../a" gives ".._a". Names that are empty or mean a directory become "export".
std::string safe_file_name(std::string_view suggested) {
  std::string name;
  for (const char c : suggested) {
    // Unsigned, so that the bytes of UTF-8 letters are not taken for control characters.
    const auto byte = static_cast<unsigned char>(c);
    name.push_back(c == '/' || c == '\\' || byte < 0x20 || byte == 0x7f ? '_' : c);
  }
  if (name.empty() || name == "." || name == "..") return "export";
  return name;
}

// Returns the whole text, an empty optional while more is to come, or an error. Pieces 0 and 1
// with `more` and piece 2 without it move next_piece_ from 1 to 2 to -1, and the last call returns
// all three joined.
core::Result<std::optional<std::string>, std::string> HostCalls::take_piece(const core::Json& args,
                                                                            std::string text) {
  const auto piece = args.find("piece");
  const auto more = args.find("more");
  const bool more_follow = more != args.end() && more->is_boolean() && more->get<bool>();
  if (piece == args.end()) {
    next_piece_ = -1;  // a whole file in one call ends any file coming in pieces
    pieces_ = std::string();
    if (more_follow) return core::err(std::string("invalid args: `more` needs a `piece` number"));
    return std::optional<std::string>(std::move(text));
  }
  if (!piece->is_number_integer() || piece->get<int64_t>() < 0) {
    return core::err(
        std::string("invalid args `piece` for command `host_save_file`: expected a whole number"));
  }
  const int64_t number = piece->get<int64_t>();
  // A file is a few pieces of up to 16 MiB; the bound keeps the next number from overflowing.
  if (number > kMaxPieceNumber) {
    next_piece_ = -1;
    pieces_ = std::string();
    return core::err("invalid args `piece` for command `host_save_file`: a file comes in at most " +
                     std::to_string(kMaxPieceNumber + 1) + " pieces");
  }
  // Piece 0 starts afresh, whatever was gathered before.
  if (number == 0) {
    pieces_ = std::string();
  } else if (number != next_piece_) {
    // No piece number equals -1, so after this only piece 0 or a whole file is taken.
    next_piece_ = -1;
    pieces_ = std::string();
    return core::err("piece " + std::to_string(number) +
                     " of the file came out of order; save again");
  }
  // Subtracting cannot wrap, because this same check keeps pieces_ within the limit.
  if (text.size() > kMaxPiecedFileBytes - pieces_.size()) {
    next_piece_ = -1;
    pieces_ = std::string();
    return core::err(std::string("the file is too large to save from the window (over 256 MiB)"));
  }
  pieces_ += text;
  if (more_follow) {
    next_piece_ = number + 1;
    return std::optional<std::string>();
  }
  next_piece_ = -1;
  return std::optional<std::string>(std::exchange(pieces_, std::string()));
}

void HostCalls::call(HostCall call, const AnswerDone& done) {
  const core::Json args = call.args ? std::move(*call.args) : core::Json::object();
  if (call.name == kHostCapabilities) {
    done({true, core::Json{{"saveFile", true}}.dump()});
    return;
  }
  if (call.name != kHostSaveFile) {
    done({false, "Command " + call.name + " not found"});
    return;
  }
  auto name = string_argument(args, kHostSaveFile, "suggestedName");
  if (!name) {
    done({false, std::move(name).error()});
    return;
  }
  auto text = string_argument(args, kHostSaveFile, "text");
  if (!text) {
    done({false, std::move(text).error()});
    return;
  }
  // Checked before take_piece(), so a call refused here leaves the gathered pieces as they are.
  if (dialog_open_) {
    done({false, std::string("a save dialog is already open")});
    return;
  }
  auto whole = take_piece(args, std::move(*text));
  if (!whole) {
    done({false, std::move(whole).error()});
    return;
  }
  // Only a call with a `piece` gets here, so at() finds the key.
  if (!*whole) {
    done({true, core::Json{{"received", args.at("piece")}}.dump()});
    return;
  }
  // Set before choose(), so that the reset in a callback run at once would not be overwritten.
  dialog_open_ = true;
  auto body = std::make_shared<std::string>(std::move(**whole));
  dialog_.choose(
      safe_file_name(*name), [this, body, done](std::optional<std::filesystem::path> chosen) {
        dialog_open_ = false;
        if (!chosen) {
          done({true, core::Json{{"saved", false}}.dump()});
          return;
        }
        auto written = core::write_file_atomically(*chosen, *body);
        if (!written) {
          done({false, std::move(written).error()});
          return;
        }
        done({true, core::Json{{"saved", true}, {"name", chosen->filename().string()}}.dump()});
      });
}

}  // namespace quillet::shell
