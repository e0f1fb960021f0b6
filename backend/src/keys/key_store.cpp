/*
 * Remembers, in one file per server address, which sharing key was seen for which account and a
 * keyed digest of each recorded vault or folder key. Opening loads the whole file into maps, or
 * starts empty when there is none; a damaged file is moved aside if possible and the open fails.
 * The compare, note, check and replace methods work on the maps and mark changes in dirty_, and
 * nothing reaches the disk until save. Code that changes pins_ must keep the e-mail index
 * person_ids_ and the size estimate pin_bytes_ in step.
 */
#include "quillet/backend/key_store.hpp"

#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>
#include "quillet/core/base64.hpp"
#include "quillet/core/crypto.hpp"
#include "quillet/core/hex.hpp"
#include "quillet/core/json.hpp"
#include "quillet/core/json_writer.hpp"

#include "quillet/core/private_file.hpp"
#include "quillet/core/secret.hpp"
#include "quillet/core/server_address.hpp"
#include "quillet/core/utf8.hpp"

namespace quillet::backend {

namespace {

// Unordered on purpose: an ordered object inserts in linear time, and a store holds many
// thousands of entries.
using Json = nlohmann::json;

// A file with another number is treated as damaged and set aside, so raising this discards
// existing pins unless open_in also learns to read the old form.
constexpr int kVersion = 1;
constexpr const char* kFull = "the key store of this server is full";
constexpr const char* kTooLong =
    "this account's id or e-mail is too long for the key store of this server";
// In the file a digest is twice this long, 64 hex characters.
constexpr size_t kDigestBytes = 32;

// A JSON string as the JSON library writes it. Text that is not UTF-8 still goes to the JSON
// library, which refuses it as it always has.
std::string json_quoted(const std::string& text) {
  const bool ascii = std::all_of(text.begin(), text.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  // For such text dump() throws instead of returning, and in save() that happens before the file
  // is written.
  if (!ascii && !core::is_valid_utf8(text)) return Json(text).dump();
  std::string out;
  out.reserve(text.size() + 2);
  core::append_json_string(out, text);
  return out;
}

std::string file_name(const std::string& server_address) {
  const std::string_view text(server_address);
  // Hashing keeps characters of the address out of the file name. The first 8 bytes give 16 hex
  // characters. The address is hashed byte for byte, so two spellings of one server have two
  // stores.
  const core::Bytes hash = core::sha256(
      std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));  // NOLINT
  return "server-keys-" + core::hex_encode(std::span(hash).first(8)) + ".json";
}

// Moves the file as well as wording the error. After a successful rename the next open finds no
// file and starts an empty store; after a failed one it meets the same file again. The error code
// keeps a failed rename from throwing.
std::string damaged(const std::filesystem::path& path, const std::string& reason) {
  const auto stamp = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
  const std::filesystem::path aside = path.string() + ".damaged-" + std::to_string(stamp);
  std::error_code ec;
  std::filesystem::rename(path, aside, ec);
  const std::string kept = ec ? "it was left in place" : "it was kept as " + aside.string();
  return "the key store of this server is damaged (" + reason + "); " + kept +
         ". Nothing was sent. Try again to start a new store: every key is then trusted anew "
         "when first seen";
}

// Tests the shape and the number of entries; the entries themselves are checked by the loops in
// open_in.
bool is_string_map(const Json& value) {
  if (!value.is_object()) return false;
  return value.size() <= KeyStore::kMaxEntries;
}

// Digest, date and punctuation of one opened-key entry, besides its subject.
constexpr size_t kOpenedEntryBytes = 96;

}  // namespace

std::string normalized_email(std::string_view email) {
  std::string out(core::trim_unicode_whitespace(email));
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Adding and removing a pin must both use this formula, or the running total drifts. An id of 36
// bytes with an e-mail of 24 counts as 156.
size_t KeyStore::pin_bytes(const std::string& user_id, const std::string& email) {
  // Fingerprint, date, names and punctuation: about 90 bytes; escapes may add to the texts.
  return user_id.size() + email.size() + 96;
}

// The last account indexed under an e-mail stands for the person; a pin without an e-mail is not
// indexed.
void KeyStore::index_pin(const std::string& user_id, const KeyPin& pin) {
  if (!pin.email.empty()) person_ids_[normalized_email(pin.email)] = user_id;
}

// Estimates the saved size without building the text. `count` is for new pins only. Opened keys
// are charged at the longest id allowed, so three of them reserve 3 * (kMaxIdBytes + 96) bytes,
// and 4096 covers the rest of the file. save() measures the real text.
bool KeyStore::fits(size_t count, size_t bytes) const {
  if (pins_.size() + count > kMaxEntries) return false;
  const size_t opened =
      (vault_keys_.size() + folder_keys_.size()) * (kMaxIdBytes + kOpenedEntryBytes);
  return pin_bytes_ + opened + bytes + 4096 <= kMaxSaveBytes;
}

// UTC keeps the date independent of the machine's time zone. Ten characters and the terminator fit
// the buffer.
std::string KeyStore::today() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &utc);
  return text;
}

core::Result<KeyStore, std::string> KeyStore::open(const std::string& server_address) {
  const auto folder = core::data_folder();
  if (!folder) return core::err(std::string("no data folder for the key store of this server"));
  return open_in(*folder, server_address);
}

core::Result<KeyStore, std::string> KeyStore::open_in(const std::filesystem::path& folder,
                                                      const std::string& server_address) {
  KeyStore store;
  store.path_ = folder / file_name(server_address);
  store.server_address_ = server_address;
  auto content = core::read_private_file(store.path_, kMaxFileBytes);
  // A failed read is not taken for damage, so the file is not moved.
  if (!content) {
    return core::err("the key store of this server cannot be read: " + content.error() +
                     ". Nothing was sent");
  }
  // The new digest key does not mark the store dirty: until something is recorded, save() creates
  // no file and the key lives in memory alone.
  if (!content->has_value()) {
    store.digest_key_ = core::random_secret(crypto_generichash_KEYBYTES);
    return store;
  }
  // Nothing is kept past the nesting limit, and such a file is refused.
  bool too_deep = false;
  // The root opens at depth 0, so kMaxJsonDepth nested levels pass and one more is refused. From
  // then on the callback rejects all that follows. The final false makes bad JSON come back as a
  // discarded value instead of an exception.
  const Json root = Json::parse(
      **content,
      [&](int depth, Json::parse_event_t event, const Json&) {
        const bool opens =
            event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start;
        too_deep = too_deep || (opens && depth >= static_cast<int>(core::kMaxJsonDepth));
        return !too_deep;
      },
      false);
  // The text holds the digest key, so it is wiped before the first return that follows the parse.
  core::wipe_string(**content);
  // Asked before is_discarded, since the callback's own refusal can leave the root discarded and
  // the reason would then read "not JSON".
  if (too_deep) return core::err(damaged(store.path_, "nested too deeply"));
  if (root.is_discarded()) return core::err(damaged(store.path_, "not JSON"));
  const auto version = root.is_object() ? root.find("version") : root.end();
  if (!root.is_object() || version == root.end() || *version != kVersion) {
    return core::err(damaged(store.path_, "unknown format"));
  }
  const auto server = root.find("server");
  // The file name carries only part of a hash, so the address inside is what ties the store to its
  // server. A file copied from another server's store stops here.
  if (server == root.end() || *server != server_address) {
    return core::err(damaged(store.path_, "it belongs to another server"));
  }
  const auto key_text = root.find("digestKey");
  if (key_text == root.end() || !key_text->is_string()) {
    return core::err(damaged(store.path_, "no digest key"));
  }
  auto key = core::base64_decode(key_text->get<std::string>());
  // The stored digests can only be compared under the key that made them, so a key of another
  // length is refused, not replaced.
  if (!key || key->size() != crypto_generichash_KEYBYTES) {
    return core::err(damaged(store.path_, "bad digest key"));
  }
  store.digest_key_ = core::SecretBytes(*key);
  sodium_memzero(key->data(), key->size());

  // A missing section reads as an empty one. The contains() test is needed because [] on a const
  // object requires the member to exist.
  const Json empty = Json::object();
  const Json& pins = root.contains("sharingKeys") ? root["sharingKeys"] : empty;
  if (!is_string_map(pins)) return core::err(damaged(store.path_, "bad sharing keys"));
  for (const auto& [id, pin] : pins.items()) {
    if (!pin.is_object() || !pin.contains("fingerprint") || !pin["fingerprint"].is_string() ||
        !pin.contains("since") || !pin["since"].is_string()) {
      return core::err(damaged(store.path_, "bad sharing key of " + id));
    }
    const auto email = pin.find("email");
    // The e-mail is optional: one that is missing or not a string becomes "", and note_key can
    // fill it in later.
    KeyPin& kept = store.pins_[id] = KeyPin{
        pin["fingerprint"].get<std::string>(), pin["since"].get<std::string>(),
        email != pin.end() && email->is_string() ? email->get<std::string>() : std::string()};
    store.index_pin(id, kept);
    store.pin_bytes_ += pin_bytes(id, kept.email);
  }
  for (const auto& [member, kind] : {std::pair{"vaultKeys", OpenedKeyKind::vault},
                                     std::pair{"folderKeys", OpenedKeyKind::folder}}) {
    const Json& keys = root.contains(member) ? root[member] : empty;
    if (!is_string_map(keys)) return core::err(damaged(store.path_, std::string("bad ") + member));
    for (const auto& [id, entry] : keys.items()) {
      if (!entry.is_object() || !entry.contains("digest") || !entry["digest"].is_string() ||
          !entry.contains("since") || !entry["since"].is_string()) {
        return core::err(damaged(store.path_, std::string("bad entry in ") + member));
      }
      store.opened(kind)[id] =
          OpenedKey{entry["digest"].get<std::string>(), entry["since"].get<std::string>()};
    }
  }
  return store;
}

// Points into pins_, so do not keep it across a call that changes the store.
const KeyPin* KeyStore::pin(const std::string& user_id) const {
  const auto found = pins_.find(user_id);
  return found == pins_.end() ? nullptr : &found->second;
}

// The account's own pin wins; the e-mail is consulted only for an id that has none.
const KeyPin* KeyStore::pin_of_person(const std::string& user_id, const std::string& email) const {
  if (const KeyPin* own = pin(user_id)) return own;
  if (email.empty()) return nullptr;
  const auto person = person_ids_.find(normalized_email(email));
  return person == person_ids_.end() ? nullptr : pin(person->second);
}

// Decides without changing anything; `pinned` means the key may be added, which note_key then
// does. Say account A is pinned with key F1 under an e-mail. Account B with the same e-mail gets
// `differs` for key F2, but `pinned` for F1 if there is room.
KeyStore::PinOutcome KeyStore::compare_key(const std::string& user_id,
                                           const std::string& fingerprint,
                                           const std::string& email) const {
  if (user_id.empty() || user_id.size() > kMaxIdBytes || email.size() > kMaxEmailBytes) {
    return PinOutcome::too_long;
  }
  if (const KeyPin* own = pin(user_id)) {
    if (own->fingerprint != fingerprint) return PinOutcome::differs;
    // Without an e-mail there is only the key to compare, and it matched.
    if (email.empty()) return PinOutcome::same;
    if (own->email.empty()) {
      // Pinned without an e-mail: it takes this one only if no one else holds it with
      // another key.
      const auto person = person_ids_.find(normalized_email(email));
      const KeyPin* other = person == person_ids_.end() ? nullptr : pin(person->second);
      return other != nullptr && other->fingerprint != fingerprint ? PinOutcome::differs
                                                                   : PinOutcome::same;
    }
    // The same key under another person's e-mail is not the person it was pinned for.
    return normalized_email(own->email) == normalized_email(email) ? PinOutcome::same
                                                                   : PinOutcome::differs;
  }
  // An account id never seen: the person behind its e-mail may have been seen under another.
  const KeyPin* person = pin_of_person(user_id, email);
  if (person != nullptr && person->fingerprint != fingerprint) return PinOutcome::differs;
  // Room matters only for a new account, so known accounts are still compared when the store is
  // full.
  if (!fits(1, pin_bytes(user_id, email))) return PinOutcome::full;
  return PinOutcome::pinned;
}

// Carries out what compare_key decided. A new account is added, and a matching one may gain its
// missing e-mail; for the other outcomes the store stays unchanged.
KeyStore::PinOutcome KeyStore::note_key(const std::string& user_id, const std::string& fingerprint,
                                        const std::string& email) {
  const PinOutcome outcome = compare_key(user_id, fingerprint, email);
  if (outcome == PinOutcome::same) {
    // at() cannot fail here, as `same` is returned only for an account that has a pin.
    KeyPin& own = pins_.at(user_id);
    if (own.email.empty() && !email.empty()) {
      own.email = email;
      // The id and the fixed part were counted when the pin was made. With an id of 10 bytes, an
      // e-mail of 20 takes the total from 106 to 126, just what pin_bytes gives for both.
      pin_bytes_ += email.size();
      index_pin(user_id, own);
      dirty_ = true;
    }
  } else if (outcome == PinOutcome::pinned) {
    const KeyPin& added = pins_.emplace(user_id, KeyPin{fingerprint, today(), email}).first->second;
    index_pin(user_id, added);
    pin_bytes_ += pin_bytes(user_id, email);
    dirty_ = true;
  }
  return outcome;
}

// Overwrites the pin without comparing keys, so the decision to accept the new one must be made
// before the call. Both refusals come before any change.
core::Result<void, std::string> KeyStore::replace_pin(const std::string& user_id,
                                                      const std::string& fingerprint,
                                                      const std::string& email) {
  if (user_id.empty() || user_id.size() > kMaxIdBytes || email.size() > kMaxEmailBytes) {
    return core::err(std::string(kTooLong));
  }
  const auto found = pins_.find(user_id);
  if (found == pins_.end() && !fits(1, pin_bytes(user_id, email))) {
    return core::err(std::string(kFull));
  }
  // The old size is taken off while the old e-mail is still at hand, and the new size is added at
  // the end. Going from an e-mail of 20 bytes to one of 25 adds 5 in all.
  if (found != pins_.end()) pin_bytes_ -= pin_bytes(user_id, found->second.email);
  // A person has one key: pins of other accounts under this e-mail (an account re-created
  // under a new id) go, so every pin of one e-mail keeps one key.
  const std::string person = normalized_email(email);
  // An empty e-mail would match the other pins that have none and erase them all.
  if (!person.empty()) {
    std::erase_if(pins_, [&](const auto& entry) {
      const bool stale = entry.first != user_id && normalized_email(entry.second.email) == person;
      if (stale) pin_bytes_ -= pin_bytes(entry.first, entry.second.email);
      return stale;
    });
  }
  pins_[user_id] = KeyPin{fingerprint, today(), email};
  // Made anew: the account may have left another e-mail, and pins may have gone. Every pin of
  // one e-mail has one key, so any of its accounts stands for the person.
  person_ids_.clear();
  for (const auto& [id, kept] : pins_) index_pin(id, kept);
  pin_bytes_ += pin_bytes(user_id, email);
  dirty_ = true;
  return {};
}

// Keyed with this store's own digest key, so digests compare only within one store, and save() has
// to write that key along with them.
std::string KeyStore::digest_of(const core::SecretBytes& key) const {
  uint8_t digest[kDigestBytes];
  crypto_generichash(digest, sizeof digest, key.data(), key.size(), digest_key_.data(),
                     digest_key_.size());
  return core::hex_encode(digest);
}

// Records as well as checks. A first key for a subject is stored and accepted. If digest D1 is
// stored and D2 arrives, D2 replaces it and this call fails; the next call with D2 succeeds. A key
// already held by another subject is refused and nothing is recorded.
core::Result<void, std::string> KeyStore::check_opened_key(OpenedKeyKind kind,
                                                           const std::string& subject,
                                                           const core::SecretBytes& key) {
  const std::string digest = digest_of(key);
  auto& seen = opened(kind);
  const bool vault = kind == OpenedKeyKind::vault;
  for (const auto& [other, entry] : seen) {
    if (other != subject && entry.digest == digest) {
      return core::err(std::string(vault ? "this escrowed key belongs to another account"
                                         : "this folder key belongs to another folder"));
    }
  }
  const auto found = seen.find(subject);
  if (found != seen.end() && found->second.digest == digest) return {};
  if (subject.size() > kMaxIdBytes) return core::err(std::string(kTooLong));
  // A known subject is replaced even in a full store, because its entry takes no extra place.
  if (found == seen.end() && (seen.size() >= kMaxEntries || !fits(0, 0))) {
    return core::err(std::string(kFull));
  }
  // Copied now, since the next line overwrites the entry that holds it.
  std::string changed_since = found == seen.end() ? std::string() : found->second.since;
  seen[subject] = OpenedKey{digest, today()};
  // Set before the refusal below, so saving after that error keeps the new digest and a later
  // attempt can pass.
  dirty_ = true;
  if (changed_since.empty()) return {};
  // A key that changed for the same subject may be a vault reset or a swap to a key never
  // seen here; only the administrator can tell, so the first attempt stops and says so.
  return core::err(
      std::string(vault ? "the escrowed key of this account" : "the key of this folder") +
      " is not the one opened here on " + changed_since + "; nothing was sent. If " +
      (vault ? "the user did not reset their vault" : "the folder was not re-keyed") +
      ", the server may have swapped it: check before trying again");
}

// Returns the other subject that already holds this key, or nothing. Nothing is also the answer
// when the key could not be recorded because the id is too long or the store is full, so it does
// not prove that an entry exists.
std::optional<std::string> KeyStore::note_opened_key(OpenedKeyKind kind, const std::string& subject,
                                                     const core::SecretBytes& key) {
  const std::string digest = digest_of(key);
  auto& seen = opened(kind);
  for (const auto& [other, entry] : seen) {
    if (other != subject && entry.digest == digest) return other;
  }
  // A known subject keeps its old digest even if this key differs, which leaves the change for
  // check_opened_key to report.
  if (!seen.contains(subject) && subject.size() <= kMaxIdBytes && seen.size() < kMaxEntries &&
      fits(0, 0)) {
    seen[subject] = OpenedKey{digest, today()};
    dirty_ = true;
  }
  return std::nullopt;
}

core::Result<void, std::string> KeyStore::save() {
  if (!dirty_) return {};
  // Written as text, members by name as a JSON tree would print them (the pins in no
  // particular order), never through a tree: saving costs one pass over the pins, so the
  // first user list, which pins every key, stays close to a plain client's (bench_list_users).
  const auto opened_text = [&](OpenedKeyKind kind) {
    std::string text = "{";
    for (const auto& [id, entry] : opened(kind)) {
      // The text starts as "{", so a length above 1 means an entry was already written and a comma
      // is due.
      if (text.size() > 1) text += ',';
      text += json_quoted(id) + ":{\"digest\":" + json_quoted(entry.digest) +
              ",\"since\":" + json_quoted(entry.since) + '}';
    }
    return text + '}';
  };
  std::string text;
  // The 192 bytes a pin are only a starting size; the string grows if the texts are longer.
  text.reserve(256 + pins_.size() * 192);
  text += "{\"digestKey\":";
  text += json_quoted(core::base64_encode(digest_key_.span()));
  text += ",\"folderKeys\":" + opened_text(OpenedKeyKind::folder);
  text += ",\"server\":" + json_quoted(server_address_);
  text += ",\"sharingKeys\":{";
  bool first = true;
  for (const auto& [id, pin] : pins_) {
    if (!first) text += ',';
    first = false;
    text += json_quoted(id);
    text += ':';
    text += '{';
    if (!pin.email.empty()) text += "\"email\":" + json_quoted(pin.email) + ',';
    text +=
        "\"fingerprint\":" + json_quoted(pin.fingerprint) + ",\"since\":" + json_quoted(pin.since);
    text += '}';
  }
  text += "},\"vaultKeys\":" + opened_text(OpenedKeyKind::vault);
  text += ",\"version\":" + std::to_string(kVersion) + '}';
  // fits() works from estimates and escaping lengthens text, a quote for instance taking two
  // bytes, so the finished text is measured too. The changes stay in memory and dirty_ stays set.
  if (text.size() > kMaxSaveBytes) {
    // Refused before the file is touched: the store on disk stays as it was, and readable.
    core::wipe_string(text);
    return core::err("the key store of this server would grow past " +
                     std::to_string(kMaxSaveBytes >> 20) + " MiB; nothing new was kept");
  }
  auto written = core::write_private_file(path_, text);
  // The text contains the digest key, so it is wiped whether or not the write succeeded.
  core::wipe_string(text);
  if (!written) return core::err("could not save the key store of this server: " + written.error());
  // Cleared only after a successful write, so a failed save is tried again by the next call.
  dirty_ = false;
  return {};
}

}  // namespace quillet::backend
