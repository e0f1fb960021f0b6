// Locking and unlocking the console, and the idle timer behind the automatic lock.
#include "quillet/backend/console_lock.hpp"

#include <sodium.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "auto_lock_setting.hpp"
#include "quillet/backend/session_request.hpp"
#include "quillet/core/account_keys.hpp"
#include "quillet/core/client_policy.hpp"
#include "quillet/core/crypto.hpp"

namespace quillet::backend {

namespace {

using std::chrono::nanoseconds;
using std::chrono::seconds;

constexpr const char* kUnlockUnreadable =
    "the sharing key kept from sign-in no longer opens; sign out and sign in again";
// Wrong passwords allowed before each further try must wait, twice as long each time.
constexpr uint32_t kFreeUnlockTries = 3;
constexpr seconds kLongestUnlockWait{300};

// The file is read once and the result kept, the default included, so a later edit of the file
// goes unnoticed while `state` lives.
uint32_t setting_of(AdminState& state) {
  if (!state.auto_lock_setting) {
    state.auto_lock_setting = read_auto_lock_setting().value_or(kDefaultAutoLockMinutes);
  }
  return *state.auto_lock_setting;
}

nanoseconds idle_limit(AdminState& state, const Session& session) {
  return std::chrono::minutes(auto_lock_minutes(state, session));
}

// When the idle timer runs out; a session it has not seen yet starts its timer now.
nanoseconds lock_deadline(AdminState& state, Session& session) {
  if (!session.last_activity) session.last_activity = state.clock();
  return *session.last_activity + idle_limit(state, session);
}

// The third failure in a row waits 1 second, the fourth 2, the eleventh 256; from the twelfth on,
// 512 and above are cut to 300. Capping the doublings at 16 keeps the shift in range however many
// failures add up.
seconds unlock_wait(uint32_t failures) {
  if (failures < kFreeUnlockTries) return seconds(0);
  const uint32_t doublings = std::min<uint32_t>(failures - kFreeUnlockTries, 16);
  return std::min(seconds(int64_t{1} << doublings), kLongestUnlockWait);
}

// Seconds until `when`, rounded up.
int64_t seconds_until(nanoseconds when, nanoseconds now) {
  if (when <= now) return 0;
  // Rounding up keeps a wait of 0.2 seconds from being shown as 0 while a try would still be
  // refused.
  return std::chrono::ceil<seconds>(when - now).count();
}

// The sharing private key again from the master password and the record kept at sign-in.
core::Result<core::SecretBytes, std::string> reopen_keys(const UnlockRecord& record,
                                                         const std::string& master_password) {
  auto vault_key = core::open_vault_key(master_password, record.kdf, record.wrapped_vault_key);
  // Passed on unchanged, because unlock_console compares this text with kWrongMasterPassword to
  // decide whether the try counts.
  if (!vault_key) return core::err(std::move(vault_key).error());
  auto private_key =
      core::decrypt_key(*vault_key, core::labels::kPrivateKey, record.enc_private_key);
  // Wiped before the result is looked at, so the failure path below leaves no vault key behind
  // either.
  vault_key->wipe();
  // The size is tested before the public key is derived. The comparison proves that the opened key
  // belongs to the public key in the record, not merely that it decrypted.
  if (!private_key || private_key->size() != core::kKeySize ||
      !core::equal_constant_time(core::public_key_of(*private_key), record.public_key)) {
    return core::err(std::string(kUnlockUnreadable));
  }
  return std::move(private_key).value();
}

// The key derivation's libraries leave pieces of their work (the master key among them) in
// their stack frames, below this one; at sign-in later calls happen to overwrite them, here
// nothing does. Zeroing as much stack as they used takes them away.
[[gnu::noinline]] void clear_stack_below() {
  unsigned char scratch[64 * 1024];
  // Unlike a plain memset on an array about to go out of use, sodium_memzero is not optimized
  // away.
  sodium_memzero(scratch, sizeof scratch);
}

}  // namespace

uint32_t auto_lock_minutes(AdminState& state, const Session& session) {
  const uint32_t setting = setting_of(state);
  // Zero stands for no policy. With a setting of 15, a policy of 5 gives 5 and a policy of 30
  // leaves 15.
  if (session.policy_lock_minutes == 0) return setting;
  return std::min(setting, session.policy_lock_minutes);
}

void follow_lock_policy(Session& session, const core::Json& policies, PolicySeen seen) {
  const std::string acting = session.api->active_tenant();
  // While another tenant is acted for, its policies must not change the limit of this session.
  if (!acting.empty() && acting != session.tenant_id) return;
  const uint32_t minutes = core::read_client_policy(policies).max_auto_lock_minutes;
  const bool shorter =
      minutes > 0 && (session.policy_lock_minutes == 0 || minutes < session.policy_lock_minutes);
  // A saved policy is taken as it is, even when longer or zero. Otherwise the limit can only
  // tighten: with 10 held, a 5 is taken, while a 20 or a 0 changes nothing.
  if (seen == PolicySeen::saved || shorter) session.policy_lock_minutes = minutes;
}

// Keeps the unlock record, from which reopen_keys restores the key. Callers hold the session
// mutex.
void lock_session(Session& session) {
  session.sharing_private_key.wipe();
  session.locked = true;
  session.failed_unlocks = 0;
  session.next_unlock_at = nanoseconds(0);
}

// Answers whether the session is locked now, not whether this call locked it.
bool lock_if_idle(AdminState& state) {
  std::lock_guard lock(state.session_mutex);
  if (!state.session) return false;
  Session& session = *state.session;
  if (!session.locked && state.clock() >= lock_deadline(state, session)) {
    lock_session(session);
  }
  return session.locked;
}

core::Json auto_lock_record(AdminState& state, Session& session) {
  core::Json record = core::Json::object();
  record["locked"] = session.locked;
  record["minutes"] = auto_lock_minutes(state, session);
  record["setting"] = setting_of(state);
  record["policy"] = session.policy_lock_minutes;
  if (session.locked) {
    record["lockInSeconds"] = nullptr;
  } else {
    record["lockInSeconds"] = seconds_until(lock_deadline(state, session), state.clock());
  }
  return record;
}

CommandResult lock_console(AdminState& state) {
  std::lock_guard lock(state.session_mutex);
  if (!state.session) return core::err(std::string(kNotSignedIn));
  // Locking again would reset the failure count and the wait, and so let wrong passwords be tried
  // without delay.
  if (!state.session->locked) lock_session(*state.session);
  return auto_lock_record(state, *state.session);
}

CommandResult unlock_console(AdminState& state, std::string& master_password) {
  core::StringWipe wipe_password(master_password);
  std::lock_guard lock(state.session_mutex);
  if (!state.session) return core::err(std::string(kNotSignedIn));
  Session& session = *state.session;
  // The password is not checked here, and the idle timer is left running as it was.
  if (!session.locked) return auto_lock_record(state, session);
  const nanoseconds now = state.clock();
  // A try made too early is neither tested nor counted, so it does not lengthen the wait.
  if (now < session.next_unlock_at) {
    const int64_t wait = seconds_until(session.next_unlock_at, now);
    return core::err("too many wrong master passwords; try again in " + std::to_string(wait) +
                     (wait == 1 ? " second" : " seconds"));
  }
  auto private_key = reopen_keys(session.unlock, master_password);
  // Runs before the result is examined, so a failed unlock is cleaned up as well.
  clear_stack_below();
  if (!private_key) {
    // Only a wrong password counts; a record that no longer opens adds no wait. After the first
    // two failures unlock_wait gives zero, so the next try may follow at once.
    if (private_key.error() == core::kWrongMasterPassword) {
      session.failed_unlocks += 1;
      session.next_unlock_at = now + unlock_wait(session.failed_unlocks);
    }
    return core::err(std::move(private_key).error());
  }
  session.sharing_private_key = std::move(private_key).value();
  session.locked = false;
  session.failed_unlocks = 0;
  session.next_unlock_at = nanoseconds(0);
  // Without a fresh start the old, expired time would make lock_if_idle lock the session again at
  // its next look.
  session.last_activity = now;
  return auto_lock_record(state, session);
}

CommandResult console_activity(AdminState& state) {
  return with_session(state, [&](Session& session) -> CommandResult {
    session.last_activity = state.clock();
    return auto_lock_record(state, session);
  });
}

CommandResult set_auto_lock(AdminState& state, const core::Json& minutes) {
  return with_session(state, [&](Session& session) -> CommandResult {
    const uint32_t ceiling =
        session.policy_lock_minutes > 0 ? session.policy_lock_minutes : kMaxAutoLockMinutes;
    // Compared as 64-bit values, so a negative or oversized number is refused before the cast
    // below narrows it.
    if (!minutes.is_number_integer() || minutes.get<int64_t>() < 1 ||
        minutes.get<int64_t>() > ceiling) {
      return core::err("the console locks after 1 to " + std::to_string(ceiling) + " minutes" +
                       (session.policy_lock_minutes > 0 ? " (the organisation's policy)" : ""));
    }
    const auto chosen = static_cast<uint32_t>(minutes.get<int64_t>());
    // Written before the value in memory changes, so a failed write leaves the old setting in
    // force.
    auto written = write_auto_lock_setting(chosen);
    if (!written) return core::err(std::move(written).error());
    state.auto_lock_setting = chosen;
    // Restarts the timer, so a shorter limit does not lock the console at once.
    session.last_activity = state.clock();
    return auto_lock_record(state, session);
  });
}

struct AutoLockWatch::Impl {
  explicit Impl(AdminState& watched) : state(watched), thread([this] { run(); }) {}
  ~Impl() {
    {
      // Set under the mutex, so the change cannot slip in between the thread's test of `stopping`
      // and its sleep and leave it unnoticed until the timeout.
      std::lock_guard lock(mutex);
      stopping = true;
    }
    wake.notify_all();
    thread.join();
  }

  // Sleeps until the next deadline, looking again at least every few seconds: activity only
  // moves the deadline later, and a sign-in starts one this thread was not told about.
  void run() {
    std::unique_lock lock(mutex);
    while (!stopping) {
      // Released before the session mutex is taken, so this thread never holds both.
      lock.unlock();
      lock_if_idle(state);
      nanoseconds wait = kLongestSleep;
      {
        std::lock_guard session_lock(state.session_mutex);
        if (state.session && !state.session->locked) {
          const nanoseconds left = lock_deadline(state, *state.session) - state.clock();
          // Ten minutes left sleeps 5 seconds, two seconds left sleeps 2. A deadline that has just
          // passed still sleeps 10 milliseconds, which keeps the loop from spinning.
          wait = std::clamp(left, nanoseconds(std::chrono::milliseconds(10)), kLongestSleep);
        }
      }
      lock.lock();
      wake.wait_for(lock, wait, [this] { return stopping; });
    }
  }

  static constexpr nanoseconds kLongestSleep = seconds(5);
  AdminState& state;
  std::mutex mutex;
  std::condition_variable wake;
  bool stopping = false;
  // Must stay the last member: members are initialized in this order, and run() uses the ones
  // above as soon as the thread starts.
  std::thread thread;
};

AutoLockWatch::AutoLockWatch(AdminState& state) : impl_(std::make_unique<Impl>(state)) {}

// Defined here, where Impl is complete; destruction blocks until the thread has ended, so `state`
// must outlive the watch.
AutoLockWatch::~AutoLockWatch() = default;

}  // namespace quillet::backend
