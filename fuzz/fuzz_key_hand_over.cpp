// Plays a server answering the key hand-overs from a small pool of account ids, e-mails and
// keys in any combination: user lists (which pin on first sight), member grants, accepted
// keys, device approvals and folders created for oneself. After every step one property
// holds: the gate lets a key through only to a public key pinned for that very account and
// e-mail (kept here in a model of its own), to this console's own key for its own account,
// and for a device only to the key that was shown.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "hand_over.hpp"
#include "pinned_keys.hpp"
#include "quillet/backend/key_store.hpp"
#include "quillet/core/base64.hpp"
#include "quillet/core/crypto.hpp"

namespace {

using quillet::backend::AdminState;
using quillet::backend::KeyStore;
using quillet::backend::normalized_email;
namespace keys = quillet::backend::keys;
namespace core = quillet::core;

constexpr const char* kServer = "http://fuzz.test";
const char* const kIds[] = {"u-admin", "u1", "u2", "u3"};
const char* const kEmails[] = {"admin@acme.test", "a@x.test", " A@X.test ", "b@x.test", ""};

struct Pool {
  core::SharingKeyPair own = core::generate_sharing_key_pair();
  std::vector<core::Bytes> keys;
  std::filesystem::path folder;
  Pool() {
    keys.push_back(own.public_key);
    for (int i = 0; i < 3; ++i) keys.push_back(core::generate_sharing_key_pair().public_key);
    keys.push_back(core::Bytes(31, 7));  // not a key at all
    keys.emplace_back();                 // none listed
    std::string pattern =
        (std::filesystem::temp_directory_path() / "fuzz-hand-over-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    folder = pattern;
  }
  ~Pool() {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;
};

Pool& pool() {
  static Pool p;
  return p;
}

// The model: (account, normalized e-mail, key) triples pinned on first sight or accepted.
struct Model {
  std::set<std::tuple<std::string, std::string, core::Bytes>> pinned;

  bool id_seen(const std::string& id) const {
    for (const auto& [i, e, k] : pinned) {
      if (i == id) return true;
    }
    return false;
  }
  bool email_has_other_key(const std::string& email, const core::Bytes& key) const {
    for (const auto& [i, e, k] : pinned) {
      if (e == email && k != key) return true;
    }
    return false;
  }
  // First sight: pinned only when neither the account nor its e-mail is known with other
  // details. An account first seen without an e-mail takes one later with the same key.
  void see(const std::string& id, const std::string& email, const core::Bytes& key) {
    if (key.size() != core::kKeySize) return;
    if (!email.empty() && email_has_other_key(email, key)) return;
    if (id_seen(id) && !(pinned.contains({id, "", key}) && !email.empty() && !id_with_email(id))) {
      return;
    }
    pinned.erase({id, "", key});
    pinned.emplace(id, email, key);
  }
  bool id_with_email(const std::string& id) const {
    for (const auto& [i, e, k] : pinned) {
      if (i == id && !e.empty()) return true;
    }
    return false;
  }
  bool allows(const std::string& id, const std::string& email, const core::Bytes& key) const {
    return !email.empty() && pinned.contains({id, email, key});
  }
};

void check(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "property broken: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Pool& p = pool();
  std::error_code ignored;
  std::filesystem::remove_all(p.folder, ignored);
  std::filesystem::create_directories(p.folder, ignored);
  auto store = KeyStore::open_in(p.folder, kServer);
  if (!store) std::abort();

  AdminState state;
  state.session = quillet::backend::Session{};
  quillet::backend::Session& session = *state.session;
  session.user_id = kIds[0];
  session.email = kEmails[0];
  session.server_address = kServer;
  session.sharing_private_key = core::SecretBytes(p.own.private_key.span());
  session.key_store.emplace(std::move(store).value());
  const std::string own_email = normalized_email(session.email);

  Model model;
  // Each step is four bytes: what, account, e-mail, key.
  for (size_t at = 0; at + 4 <= size; at += 4) {
    const uint8_t what = data[at] % 5;
    const std::string id = kIds[data[at + 1] % std::size(kIds)];
    const std::string email = kEmails[data[at + 2] % std::size(kEmails)];
    const core::Bytes& key = p.keys[data[at + 3] % p.keys.size()];
    const std::string person = normalized_email(email);
    const bool own = id == session.user_id || person == own_email;
    const size_t before = session.hand_overs_cleared;
    switch (what) {
      case 0: {  // a user list with this one entry (and the next step's, when it is a list)
        std::vector<core::ListedKey> listed{{id, email, core::base64_encode(key)}};
        (void)keys::note_listed_keys(session, listed);
        if (!own) model.see(id, person, key);
        break;
      }
      case 1: {  // a new member (refused unnamed, so only a named one is seen)
        if (!own && !person.empty()) model.see(id, person, key);
        auto cleared = keys::clear_hand_over(
            session, keys::Recipient{keys::HandOverTo::member, id, email, key, {}});
        if (cleared) {
          check(own ? key == p.own.public_key : model.allows(id, person, key),
                "a member key let through that is not pinned for its account and e-mail");
        }
        break;
      }
      case 2: {  // the administrator accepts the key shown (and still listed) for this person
        auto accepted = keys::accept_key(session, id, key, email);
        if (accepted) {
          check(!own, "a key accepted for the console's own account");
          std::erase_if(model.pinned, [&](const auto& pin) {
            return std::get<0>(pin) == id || (!person.empty() && std::get<1>(pin) == person);
          });
          model.pinned.emplace(id, person, key);
        }
        break;
      }
      case 3: {  // a device shown with this key and listed at approval with the next step's
        const core::Bytes& listed = p.keys[data[at] / 5 % p.keys.size()];
        auto cleared = keys::clear_hand_over(
            session, keys::Recipient{keys::HandOverTo::device, id, "", key, listed});
        if (cleared) {
          check(key.size() == core::kKeySize && key == listed &&
                    cleared->public_key().size() == key.size(),
                "a device key let through that is not the one shown");
        }
        break;
      }
      default: {  // a folder created for oneself, with the key the server lists as ours
        auto cleared = keys::clear_hand_over(
            session,
            keys::Recipient{keys::HandOverTo::self, session.user_id, session.email, key, {}});
        if (cleared) check(key == p.own.public_key, "a folder key sealed to a foreign key");
        break;
      }
    }
    check(session.hand_overs_cleared - before <= 1, "one step cleared more than once");
  }
  return 0;
}
