#pragma once
// What this console has seen of one server's keys, kept in the data folder between runs:
// - per account, the fingerprint of its sharing public key when first seen (a pin), so a
//   key the server later swaps is stopped before anything is sealed to it;
// - per account and per folder, a keyed digest of the vault key opened from its escrow and
//   of the folder key opened for it, so a sealed key handed back for the wrong subject is
//   refused when that key was seen before.
// The digests are keyed with a random key of this store, so they say nothing outside it and
// cannot be matched across machines; they are never the keys themselves.
#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "quillet/core/result.hpp"
#include "quillet/core/secret.hpp"

namespace quillet::backend {

struct KeyPin {
  std::string fingerprint;  // as core::key_fingerprint writes it
  std::string since;        // YYYY-MM-DD (UTC) when pinned
  std::string email;        // "" when it was pinned without one
};

// An e-mail as the server's directory compares them: trimmed, ASCII letters in lower case.
std::string normalized_email(std::string_view email);

enum class OpenedKeyKind { vault, folder };

class KeyStore {
 public:
  static constexpr size_t kMaxEntries = 200000;              // per kind
  static constexpr size_t kMaxFileBytes = size_t{64} << 20;  // read limit
  // Written files stay well under the read limit, whatever a server lists.
  static constexpr size_t kMaxSaveBytes = size_t{40} << 20;
  static constexpr size_t kMaxIdBytes = 128;
  static constexpr size_t kMaxEmailBytes = 320;

  // The store of `server_address` (canonical) in the data folder; empty when there is none
  // yet. A damaged file is moved aside and reported; an unreadable one is reported.
  static core::Result<KeyStore, std::string> open(const std::string& server_address);
  // The same, in `folder` (tests).
  static core::Result<KeyStore, std::string> open_in(const std::filesystem::path& folder,
                                                     const std::string& server_address);

  // In no particular order.
  const std::unordered_map<std::string, KeyPin>& pins() const { return pins_; }
  const KeyPin* pin(const std::string& user_id) const;
  // The pin of the account, or else the latest pin of another account with this e-mail.
  const KeyPin* pin_of_person(const std::string& user_id, const std::string& email) const;

  enum class PinOutcome { pinned, same, differs, full, too_long };
  // Pins the key when neither the account nor its e-mail has one yet; says how it compares
  // otherwise. `differs` covers a changed key, a pinned account whose e-mail changed, and a
  // new account whose e-mail is pinned under another account with another key.
  PinOutcome note_key(const std::string& user_id, const std::string& fingerprint,
                      const std::string& email);
  // How `note_key` would answer, without pinning anything.
  PinOutcome compare_key(const std::string& user_id, const std::string& fingerprint,
                         const std::string& email) const;
  // Whether `count` new pins of `bytes` bytes in all still fit the store's bounds.
  bool fits(size_t count, size_t bytes) const;
  static size_t pin_bytes(const std::string& user_id, const std::string& email);
  // Pins `fingerprint` for the account after the administrator accepted it.
  core::Result<void, std::string> replace_pin(const std::string& user_id,
                                              const std::string& fingerprint,
                                              const std::string& email);

  // Checks a key just opened for `subject` (an account id or a folder id) against the keys
  // opened before and records it. Refuses a key recorded for another subject and reports one
  // that changed for this subject (the new one is recorded, so the next attempt goes on).
  core::Result<void, std::string> check_opened_key(OpenedKeyKind kind, const std::string& subject,
                                                   const core::SecretBytes& key);

  // Records a key opened for `subject` when it has none yet (a changed one is left for its
  // first use to report). Answers another subject this key is recorded for, if any.
  std::optional<std::string> note_opened_key(OpenedKeyKind kind, const std::string& subject,
                                             const core::SecretBytes& key);

  bool dirty() const { return dirty_; }
  core::Result<void, std::string> save();

  static std::string today();

 private:
  struct OpenedKey {
    std::string digest;  // hex
    std::string since;
  };
  std::string digest_of(const core::SecretBytes& key) const;
  std::map<std::string, OpenedKey>& opened(OpenedKeyKind kind) {
    return kind == OpenedKeyKind::vault ? vault_keys_ : folder_keys_;
  }

  std::filesystem::path path_;
  std::string server_address_;
  core::SecretBytes digest_key_;
  // Hashed: every user list looks up each listed account, up to a hundred thousand of them.
  std::unordered_map<std::string, KeyPin> pins_;
  std::unordered_map<std::string, std::string> person_ids_;  // normalized e-mail -> account
  size_t pin_bytes_ = 0;                                     // of all pins, as written
  void index_pin(const std::string& user_id, const KeyPin& pin);
  std::map<std::string, OpenedKey> vault_keys_;
  std::map<std::string, OpenedKey> folder_keys_;
  bool dirty_ = false;
};

}  // namespace quillet::backend
