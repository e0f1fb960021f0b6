// Locking the console: what a lock wipes, what it refuses, unlocking, and the idle timer.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <set>
#include <thread>

#include "key_test_support.hpp"
#include "quillet/backend/command_table.hpp"
#include "quillet/backend/console_lock.hpp"
#include "quillet/backend/executor.hpp"

namespace quillet::keys_test {
namespace {

using std::chrono::minutes;
using std::chrono::nanoseconds;
using std::chrono::seconds;

// Drives the console's commands against a scripted vault server and a clock the tests move by
// hand, so idle times and waits between tries pass without sleeping. The usual path is to sign in,
// lock by command or by elapsed time, and then look at three things: the answer, the session in
// AdminState, and the server's request log. A lock must empty the sharing key but keep the session
// with its tokens, and an unlock must bring the same key back without a request. Where other
// threads take part, promises, joins or the session mutex fix the order.
constexpr const char* kLocked = "locked; enter your master password to unlock";

class ConsoleLockTest : public ::testing::Test {
 protected:
  ConsoleLockTest() {
    // The lambda reads now_ afresh at each call, so adding to now_ moves time for the idle timer
    // and the password waits alike.
    state_.clock = [this] { return now_; };
  }
  // Tests compare request_count() with 0 right after this, so signing in must leave nothing in the
  // server's log.
  void sign_in_with(const Json& me) { sign_in_or_fail(state_, server_, account_, me); }
  void sign_in() { sign_in_with(account_.me()); }
  // Takes the way through the command table, where the lock is checked by name, instead of calling
  // a handler directly.
  backend::CommandResult run(std::string_view name, Json args = Json::object()) {
    return backend::dispatch(state_, name, std::move(args));
  }
  // Takes the password by value because it is moved into the arguments; account_.password stays
  // whole for later unlocks.
  backend::CommandResult unlock(std::string password) {
    return run("unlock_console", Json{{"masterPassword", std::move(password)}});
  }
  Json me_with_lock_policy(int minutes_allowed) const {
    Json me = account_.me();
    me["policies"] = Json{{"maxAutoLockMinutes", minutes_allowed}};
    return me;
  }

  // Built before state_ and destroyed after it. The auto-lock setting is kept in this folder, so
  // states made in one test share it.
  PrivateDataFolder data_;
  FakeVaultServer server_;
  AdminState state_;
  TestAccount account_ = TestAccount::make();
  nanoseconds now_ = std::chrono::hours(1);
};

TEST_F(ConsoleLockTest, LockWipesTheKeysAndKeepsTheServerSession) {
  sign_in();
  auto locked = run("lock_console");
  ASSERT_TRUE(locked.has_value()) << locked.error();
  EXPECT_EQ(locked->json()["locked"], true);
  EXPECT_EQ(locked->json()["lockInSeconds"], nullptr);
  ASSERT_TRUE(state_.session.has_value());
  EXPECT_TRUE(state_.session->locked);
  EXPECT_TRUE(state_.session->sharing_private_key.empty());
  // The refresh token outlives the lock: with it and the access token the session can go on after
  // an unlock without a new sign-in.
  EXPECT_EQ(state_.session->refresh_token, "refresh-1");

  auto status = run("admin_status");
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->json()["signedIn"], true);
  EXPECT_EQ(status->json()["locked"], true);
  EXPECT_EQ(status->json()["email"], account_.email);
  EXPECT_EQ(server_.request_count(), 0u);
}

TEST_F(ConsoleLockTest, EveryCommandThatNeedsAKeyOrDataRefusesAndSendsNothing) {
  sign_in();
  ASSERT_TRUE(run("lock_console").has_value());
  // Anything reached the server would be answered; the log shows whether it was asked.
  server_.on("GET", "/admin/users", 200, "[]");
  // Collects the commands that are exempt from the lock. The exact comparison below makes a newly
  // exempted command fail here until it is added to the list on purpose.
  std::set<std::string> open;
  for (const backend::CommandInfo& command : backend::command_list()) {
    if (command.runs_while_locked) {
      open.emplace(command.name);
      continue;
    }
    // No arguments are given, even to commands that need some. The answer must still be kLocked,
    // so the lock has to be checked before the arguments are.
    auto result = run(command.name);
    ASSERT_FALSE(result.has_value()) << command.name;
    EXPECT_EQ(result.error(), kLocked) << command.name;
  }
  EXPECT_EQ(server_.request_count(), 0u);
  EXPECT_EQ(open, (std::set<std::string>{"admin_status", "admin_login", "admin_logout",
                                         "admin_sso_availability", "admin_sso_login",
                                         "admin_sso_complete", "lock_console", "unlock_console"}));
  // A handler reached some other way than the table refuses as well.
  EXPECT_EQ(backend::keyed_folders(state_).error(), kLocked);
  EXPECT_EQ(backend::create_shared_folder(state_, "x").error(), kLocked);
}

TEST_F(ConsoleLockTest, ALockWhileARequestIsOutStopsTheCommandBeforeItsNextRequest) {
  sign_in();
  // A real key sealed to the account's sharing key, and a device whose public key matches the one
  // in the arguments. With these the command can open the escrow and get as far as its next
  // request, so only the lock stops it.
  const SecretBytes user_vault_key = core::random_secret(32);
  const core::SharingKeyPair device = core::generate_sharing_key_pair();
  const std::string escrow =
      Json{{"sealedVaultKey", b64(*core::seal_key(account_.sharing.public_key, user_vault_key))}}
          .dump();
  const std::string devices =
      Json::array({Json{{"id", "d1"}, {"publicKey", b64(device.public_key)}}}).dump();
  const Json approve{{"userId", "u2"}, {"deviceId", "d1"}, {"publicKey", b64(device.public_key)}};
  struct Case {
    std::string command;
    Json args;
    std::string locks_during;  // the request the lock comes in the middle of
    size_t requests;           // sent in all, that one included
  };
  // A lock during the escrow request must leave the count at 1. A lock during the device list,
  // which approve_user_device asks for second, must leave it at 2: the approval itself is never
  // sent.
  const std::vector<Case> cases = {
      {"approve_user_device", approve, "GET /admin/users/u2/escrow", 1},
      {"approve_user_device", approve, "GET /admin/users/u2/devices", 2},
      {"issue_recovery_code", Json{{"userId", "u2"}}, "GET /admin/users/u2/escrow", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command + " locked during " + c.locks_during);
    // The cases share one server and one session, so the log is emptied here and the console
    // unlocked again at the end of each round.
    server_.clear_requests();
    // The lock comes from another thread (the idle watch, the screen saver) while the command
    // waits for the server, holding the vault key it opened from the escrow.
    server_.fallback([&](const RecordedRequest& r) {
      if (r.method + " " + r.path == c.locks_during) {
        // Runs while the command is still waiting for this very answer. If the command held on to
        // something the lock needs during a request, both would hang here.
        EXPECT_TRUE(backend::lock_console(state_).has_value());
      }
      // The answers stay good after the lock, so the refusal comes from the command's own check
      // and not from a failed request.
      if (r.path.ends_with("/escrow")) return testing::ScriptedResponse{200, escrow, {}};
      if (r.path.ends_with("/devices")) return testing::ScriptedResponse{200, devices, {}};
      return testing::ScriptedResponse{200, "{}", {}};
    });
    auto result = run(c.command, c.args);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), kLocked);
    EXPECT_EQ(server_.request_count(), c.requests);
    EXPECT_TRUE(state_.session->sharing_private_key.empty());
    ASSERT_TRUE(unlock(account_.password).has_value());
  }
}

// The screen saver or Lock now locks at once, not once the command before it is done.
TEST_F(ConsoleLockTest, LockNowDoesNotWaitBehindACommandWaitingForTheServer) {
  sign_in();
  // arrived tells the test that the request has reached the server; release lets the server answer
  // it.
  std::promise<void> arrived;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  server_.fallback([&](const RecordedRequest&) {
    // A promise can be set only once, so this handler is good for a single request. The count of 1
    // at the end agrees with that.
    arrived.set_value();
    released.wait();
    return testing::ScriptedResponse{204, "", {}};
  });
  // Both promises live outside the executor's block because the callbacks hold references to them
  // and must not outlast them.
  std::promise<backend::CommandResult> role_done;
  std::promise<backend::CommandResult> lock_done;
  {
    backend::Executor executor(state_);
    executor.invoke("set_user_role", Json{{"userId", "u2"}, {"role", "user"}},
                    [&](backend::CommandResult r) { role_done.set_value(std::move(r)); });
    // Without this wait the lock could overtake the role command, which would then be refused
    // instead of being caught in the middle of its request.
    arrived.get_future().wait();
    executor.invoke("lock_console", Json::object(),
                    [&](backend::CommandResult r) { lock_done.set_value(std::move(r)); });
    auto locked = lock_done.get_future();
    // Only a guard against hanging: the lock needs nothing from the server.
    const bool answered = locked.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    // Comes before the assertion: a failed ASSERT_TRUE leaves the test at once, and the executor
    // would be destroyed while its command still waits for the server.
    release.set_value();
    ASSERT_TRUE(answered);
    EXPECT_TRUE(locked.get().has_value());
    // Its request was out before the lock: it answers as the server did.
    auto role = role_done.get_future().get();
    EXPECT_TRUE(role.has_value()) << role.error();
  }
  EXPECT_TRUE(state_.session->locked);
  EXPECT_EQ(server_.request_count(), 1u);
}

TEST_F(ConsoleLockTest, UnlockOpensTheSameKeyWithoutAskingTheServer) {
  sign_in();
  ASSERT_TRUE(run("lock_console").has_value());
  now_ += minutes(3);
  auto unlocked = unlock(account_.password);
  ASSERT_TRUE(unlocked.has_value()) << unlocked.error();
  EXPECT_EQ(unlocked->json()["locked"], false);
  // The idle time starts anew with the unlock. The three minutes spent locked are not taken off,
  // which would give 720 instead of 900.
  EXPECT_EQ(unlocked->json()["lockInSeconds"], 15 * 60);
  EXPECT_EQ(server_.request_count(), 0u);
  EXPECT_FALSE(state_.session->locked);
  EXPECT_EQ(bytes_of(state_.session->sharing_private_key), bytes_of(account_.sharing.private_key));

  server_.on("GET", "/admin/users", 200, "[]");
  EXPECT_TRUE(run("list_users").has_value());
  ASSERT_EQ(server_.request_count(), 1u);
  // The request carries the access token from the sign-in, so the lock left it in place.
  EXPECT_EQ(server_.requests()[0].header("authorization"), "Bearer access-1");
}

TEST_F(ConsoleLockTest, WrongPasswordsKeepItLockedAndWaitLongerEachTime) {
  sign_in();
  ASSERT_TRUE(run("lock_console").has_value());
  struct Step {
    // Added to the clock before the try, so it counts from the step before and not from the start.
    nanoseconds after;
    std::string password;
    std::string message;  // "" when it unlocks
  };
  const std::string wrong = "wrong horse battery staple";
  // On the clock the tries fall at 0, 0, 0, 0, 1, 2, 3, 6 and 7 seconds. The wrong one at 3 is the
  // fifth that was really tried and sets a wait of four seconds, so at 6 one second is left and at
  // 7 the right password works. A refused try neither counts nor lengthens the wait, and during a
  // wait even the right password is refused.
  const std::vector<Step> steps = {
      {seconds(0), wrong, "wrong master password"},
      {seconds(0), wrong, "wrong master password"},
      {seconds(0), wrong, "wrong master password"},
      // Three free tries, then one second, two, four between tries.
      {seconds(0), account_.password, "too many wrong master passwords; try again in 1 second"},
      {seconds(1), wrong, "wrong master password"},
      {seconds(1), account_.password, "too many wrong master passwords; try again in 1 second"},
      {seconds(1), wrong, "wrong master password"},
      {seconds(3), wrong, "too many wrong master passwords; try again in 1 second"},
      {seconds(1), account_.password, ""},
  };
  for (size_t i = 0; i < steps.size(); ++i) {
    now_ += steps[i].after;
    auto result = unlock(steps[i].password);
    if (steps[i].message.empty()) {
      EXPECT_TRUE(result.has_value()) << i << ": " << result.error();
    } else {
      ASSERT_FALSE(result.has_value()) << i;
      EXPECT_EQ(result.error(), steps[i].message) << i;
      EXPECT_TRUE(state_.session->locked) << i;
      EXPECT_TRUE(state_.session->sharing_private_key.empty()) << i;
    }
  }
  EXPECT_EQ(server_.request_count(), 0u);
  // The count starts again with the next lock.
  ASSERT_TRUE(run("lock_console").has_value());
  EXPECT_EQ(unlock(wrong).error(), "wrong master password");
  // This second try is the telling one: had the five earlier failures still counted, the first
  // would have set a new wait and this one would be refused.
  EXPECT_EQ(unlock(wrong).error(), "wrong master password");
}

TEST_F(ConsoleLockTest, TwoUnlocksAtOnceAreCountedOneAfterTheOther) {
  sign_in();
  ASSERT_TRUE(run("lock_console").has_value());
  const std::string wrong = "wrong horse battery staple";
  // Uses up two of the three free tries, so the threads below compete for the third.
  EXPECT_EQ(unlock(wrong).error(), "wrong master password");
  EXPECT_EQ(unlock(wrong).error(), "wrong master password");
  // The last free try, sent twice at once (two tabs, or a page reloaded mid-call): only one
  // of them is tried, the other waits as any try after it would.
  std::vector<std::string> answers(2);
  std::vector<std::thread> tries;
  for (std::string& answer : answers) {
    // Each thread writes to its own element of a vector that no longer grows, so the answers need
    // no mutex.
    tries.emplace_back([&] { answer = unlock(wrong).error(); });
  }
  for (std::thread& t : tries) t.join();
  // Either thread may come first; sorting makes the comparison independent of that. The clock
  // stands still, so the loser is told exactly 1 second.
  std::sort(answers.begin(), answers.end());
  EXPECT_EQ(answers,
            (std::vector<std::string>{"too many wrong master passwords; try again in 1 second",
                                      "wrong master password"}));
  EXPECT_TRUE(state_.session->locked);
  EXPECT_EQ(server_.request_count(), 0u);
}

TEST_F(ConsoleLockTest, IdleTimerTakesTheShorterOfPolicyAndSetting) {
  struct Case {
    int policy;                  // 0: none
    std::optional<int> setting;  // none: the default
    int minutes;
  };
  // A policy of 30 does not stretch the default of 15, while a setting of 40 may go beyond it when
  // there is no policy. With a policy of 10 and a setting of 3, the 3 wins.
  const std::vector<Case> cases = {
      {0, std::nullopt, 15}, {5, std::nullopt, 5}, {30, std::nullopt, 15}, {0, 3, 3}, {10, 3, 3},
      {0, 40, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "policy " << c.policy << " setting " << c.setting.value_or(-1));
    // The setting outlives a state because it is a file, so the one saved by the case before would
    // otherwise pass for this case's own.
    std::filesystem::remove(data_.folder() / "auto-lock-minutes");
    FakeVaultServer server;
    AdminState state;
    state.clock = [this] { return now_; };
    auto call = [&](std::string_view name, Json args = Json::object()) {
      return backend::dispatch(state, name, std::move(args));
    };
    sign_in_or_fail(state, server, account_,
                    c.policy > 0 ? me_with_lock_policy(c.policy) : account_.me());
    if (c.setting) {
      auto set = call("set_auto_lock", Json{{"minutes", *c.setting}});
      ASSERT_TRUE(set.has_value()) << set.error();
    }
    auto status = call("admin_status");
    EXPECT_EQ(status->json()["autoLock"]["minutes"], c.minutes);
    EXPECT_EQ(status->json()["autoLock"]["lockInSeconds"], c.minutes * 60);

    // Activity moves the deadline; a page that stops reporting is locked at it all the same.
    now_ += minutes(c.minutes) - seconds(1);
    // With 5 minutes: activity at 4:59 gives the full 300 seconds again. At 9:58 the console is
    // still open, and at 9:59, exactly five minutes after the activity, it locks.
    EXPECT_EQ(call("console_activity")->json()["lockInSeconds"], c.minutes * 60);
    now_ += minutes(c.minutes) - seconds(1);
    EXPECT_FALSE(backend::lock_if_idle(state));
    now_ += seconds(1);
    EXPECT_TRUE(backend::lock_if_idle(state));
    EXPECT_TRUE(state.session->sharing_private_key.empty());
    EXPECT_EQ(call("list_users").error(), kLocked);
    EXPECT_EQ(server.request_count(), 0u);
  }
}

TEST_F(ConsoleLockTest, APolicySeenAfterSignInMovesTheRunningTimer) {
  sign_in();
  struct Step {
    std::string tenant;  // the organisation acted on; "" the signed-in one
    std::string command;
    // 0 stands for no limit: saving it brings back the default of 15.
    int policy;   // the maxAutoLockMinutes read or saved
    int minutes;  // the idle time after it
  };
  // A read only shortens it: it may answer what the server held before a save of this console.
  const std::vector<Step> steps = {
      {"", "get_policies", 5, 5},       {"", "set_policies", 3, 3},
      {"t-sub", "get_policies", 1, 3},  {"t-sub", "set_policies", 1, 3},
      {"", "get_policies", 0, 3},       {"", "get_policies", 10, 3},
      {"", "set_policies", 0, 15},      {"", "set_policies", 30, 15},
      {"", "get_policies", 20, 15},     {"", "set_policies", 10, 10},
      {"t-root", "get_policies", 4, 4},
  };
  // The handler holds this by reference, so each step sets what the next GET answers by assigning
  // it before the command runs.
  Json record;
  server_.fallback([&](const RecordedRequest& r) {
    return testing::ScriptedResponse{
        r.method == "GET" ? 200 : 204, r.method == "GET" ? record.dump() : "", {}};
  });
  for (const Step& s : steps) {
    SCOPED_TRACE(s.command + " " + s.tenant + " " + std::to_string(s.policy));
    // The choice of organisation stays in the state from step to step, so it is set every time.
    // Policies of t-sub leave the timer at 3, while t-root counts as the signed-in organisation
    // and shortens 10 to 4.
    ASSERT_TRUE(run("set_active_tenant", Json{{"tenantId", s.tenant}}).has_value());
    record = Json{{"minMasterPasswordLength", 12}, {"maxAutoLockMinutes", s.policy}};
    auto answer =
        s.command == "get_policies" ? run(s.command) : run(s.command, Json{{"policies", record}});
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ(run("admin_status")->json()["autoLock"]["minutes"], s.minutes);
  }
  // A timer already past the shorter time locks at once.
  now_ += minutes(3);
  ASSERT_TRUE(run("set_active_tenant", Json{{"tenantId", ""}}).has_value());
  record = Json{{"maxAutoLockMinutes", 2}};
  ASSERT_TRUE(run("get_policies").has_value());
  // Three minutes have passed, short of the 4 in force, so the read is still allowed; the 2 it
  // brings puts the deadline in the past. The commands just run did not count as activity, or the
  // timer would have started again.
  EXPECT_TRUE(backend::lock_if_idle(state_));
}

TEST_F(ConsoleLockTest, TheWatchLocksWithoutAnyCall) {
  std::atomic<int64_t> now{std::chrono::hours(1).count() * 1'000'000'000};
  // The watch reads the clock while the test runs on, so the time is an atomic here and not now_.
  // It replaces the fixture's clock before the sign-in, so that the deadline is reckoned on the
  // same clock.
  state_.clock = [&now] { return nanoseconds(now.load()); };
  sign_in();
  // The default idle time is over before the watch starts, so its first look can already lock.
  now += std::chrono::duration_cast<nanoseconds>(minutes(15)).count();
  backend::AutoLockWatch watch(state_);
  // The watch looks at least every few seconds; nothing else calls in.
  for (int i = 0; i < 200; ++i) {
    {
      std::lock_guard lock(state_.session_mutex);
      if (state_.session->locked) break;
    }
    // Sleeps after the guard's block has ended, since the watch needs the mutex to lock the
    // session. 200 rounds of 50 ms give it about ten seconds.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Declared after the watch and so released before the watch is destroyed.
  std::lock_guard lock(state_.session_mutex);
  EXPECT_TRUE(state_.session->locked);
  EXPECT_TRUE(state_.session->sharing_private_key.empty());
  EXPECT_EQ(server_.request_count(), 0u);
}

TEST_F(ConsoleLockTest, SettingIsKeptAndMayNotPassThePolicy) {
  sign_in_with(me_with_lock_policy(10));
  EXPECT_EQ(run("set_auto_lock", Json{{"minutes", 11}}).error(),
            "the console locks after 1 to 10 minutes (the organisation's policy)");
  // Zero, a negative number, a fraction, a text and null: the minutes must be a whole number of at
  // least 1.
  for (const Json& bad : {Json(0), Json(-1), Json(2.5), Json("5"), Json(nullptr)}) {
    EXPECT_FALSE(run("set_auto_lock", Json{{"minutes", bad}}).has_value()) << bad.dump();
  }
  // A refused value must not reach the file, where the next console would read it.
  EXPECT_FALSE(std::filesystem::exists(data_.folder() / "auto-lock-minutes"));
  auto set = run("set_auto_lock", Json{{"minutes", 4}});
  ASSERT_TRUE(set.has_value()) << set.error();
  EXPECT_EQ(set->json()["setting"], 4);

  // Another console process on the same data folder reads the same setting.
  AdminState other;
  other.clock = [this] { return now_; };
  // This account record has no lock policy, so without the saved file the answer would be the
  // default of 15 and not 4.
  sign_in_or_fail(other, server_, account_, account_.me());
  EXPECT_EQ(backend::dispatch(other, "admin_status", Json::object())->json()["autoLock"]["minutes"],
            4);
  EXPECT_EQ(server_.request_count(), 0u);
}

TEST_F(ConsoleLockTest, SingleSignOnSessionsUnlockWithTheMasterPassword) {
  state_.pending = sso_pending(server_, account_);
  server_.on("GET", "/me", 200, me_with_lock_policy(2).dump());
  std::string password = account_.password;
  ASSERT_TRUE(backend::admin_sso_complete(state_, password).has_value());
  // Finishing the sign-on asks the server, so the log is emptied to let the final count cover only
  // the lock and the unlock.
  server_.clear_requests();

  now_ += minutes(2);
  // Neither the watch nor lock_if_idle has run here. The command itself finds the two minutes over
  // and locks before doing its work, which the emptied key confirms.
  EXPECT_EQ(run("list_users").error(), kLocked);
  EXPECT_TRUE(state_.session->sharing_private_key.empty());
  EXPECT_EQ(unlock("not it").error(), "wrong master password");
  ASSERT_TRUE(unlock(account_.password).has_value());
  EXPECT_EQ(bytes_of(state_.session->sharing_private_key), bytes_of(account_.sharing.private_key));
  EXPECT_EQ(state_.session->refresh_token, "sso-refresh");
  EXPECT_EQ(server_.request_count(), 0u);
}

TEST_F(ConsoleLockTest, LockAndUnlockNeedASession) {
  // Without a session the answer is "not signed in" and not kLocked, and the idle check reports
  // that it locked nothing.
  EXPECT_EQ(run("lock_console").error(), "not signed in");
  EXPECT_EQ(unlock(account_.password).error(), "not signed in");
  EXPECT_FALSE(backend::lock_if_idle(state_));
  sign_in();
  // Unlocking a console that is not locked changes nothing.
  auto open = unlock("anything");
  // Succeeds although the password is wrong: with the console open it is not checked.
  ASSERT_TRUE(open.has_value());
  EXPECT_EQ(open->json()["locked"], false);
  EXPECT_EQ(bytes_of(state_.session->sharing_private_key), bytes_of(account_.sharing.private_key));
}

}  // namespace
}  // namespace quillet::keys_test
