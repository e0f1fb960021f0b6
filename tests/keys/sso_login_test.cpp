// The browser round trip of single sign-on, with a stand-in browser installed as the URL
// opener on PATH.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "key_test_support.hpp"
#include "quillet/core/sso.hpp"
#include "sso_login.hpp"

namespace quillet::keys_test {
namespace {

using namespace std::chrono_literals;

struct BrowserRecord {
  std::string url;
  std::vector<std::string> answers;
  std::string failure;
};

// Puts a stand-in `xdg-open` first on PATH that replays `plan` against the callback.
class FakeBrowser {
 public:
  explicit FakeBrowser(const std::string& plan)
      : path_("PATH", (dir_.path() / "bin").string() + ":" + current_path()),
        plan_("FAKE_BROWSER_PLAN", plan),
        out_("FAKE_BROWSER_OUT", (dir_.path() / "record.json").string()) {
    std::filesystem::create_directories(dir_.path() / "bin");
    const auto opener = dir_.path() / "bin" / "xdg-open";
    std::ofstream script(opener);
    script << "#!/bin/sh\nexec '" << QUILLET_PYTHON3 << "' '" << QUILLET_FAKE_BROWSER
           << "' \"$@\"\n";
    // Closing flushes the text to disk and ends the write handle before the file is made
    // executable and run.
    script.close();
    ::chmod(opener.c_str(), 0755);
  }

  // Waits for the stand-in to finish its plan (it runs on its own after the opener returns).
  BrowserRecord record() const {
    const auto file = dir_.path() / "record.json";
    // At most 600 waits of 100 ms, so about 60 seconds. If the file never appears, the read below
    // yields empty text, which does not parse, and the test is marked as failed there.
    for (int i = 0; i < 600 && !std::filesystem::exists(file); ++i)
      std::this_thread::sleep_for(100ms);
    BrowserRecord out;
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    auto parsed = core::parse_json_plain(text.str());
    if (!parsed) {
      // ADD_FAILURE and not an ASSERT macro, because those return without a value and this method
      // must return a record. The caller gets an empty one, so its own checks on the answers fail
      // too.
      ADD_FAILURE() << "the stand-in browser left no record";
      return out;
    }
    out.url = (*parsed)["url"];
    for (const auto& a : (*parsed)["answers"]) {
      // Answers are base64 in the record, so they can be compared byte for byte with the full HTTP
      // responses.
      const Bytes raw = unb64(a.get<std::string>());
      out.answers.emplace_back(raw.begin(), raw.end());
    }
    if (parsed->contains("failure")) out.failure = (*parsed)["failure"];
    return out;
  }

 private:
  static std::string current_path() {
    const char* p = ::getenv("PATH");
    // getenv gives null when PATH is unset, and a std::string must not be built from null.
    return p ? p : "/usr/bin:/bin";
  }
  // Must stay the first member: members are built in declaration order, and path_ and out_ take
  // their values from this folder. They are also destroyed before it.
  TempDir dir_;
  ScopedEnv path_;
  ScopedEnv plan_;
  ScopedEnv out_;
};

// Builds the server's answer to the code exchange. The wrapped key and the KDF are filled in even
// when has_vault is false, so tests can show that hasVault alone decides whether a vault is kept.
Json sso_session(bool has_vault, const TestAccount& account) {
  Json out{{"userId", account.user_id},
           {"email", account.email},
           {"accessToken", "sso-access"},
           {"refreshToken", "sso-refresh"},
           {"hasVault", has_vault}};
  out["wrappedVaultKey"] = b64(account.wrapped_vault_key);
  out["kdf"] = account.wire_kdf();
  return out;
}

// These are whole listener responses built by the same function as the real ones, so the tests
// check which page was served and not its wording.
const std::string kWaitingPage = core::sso_listener_response(core::sso_page::kWaiting);
const std::string kFailurePage = core::sso_listener_response(core::sso_page::kFailure);
const std::string kSuccessPage = core::sso_listener_response(core::sso_page::kSuccess);

// GoogleTest builds a new fixture for each test, so every test starts with nothing pending and no
// recorded requests. Loops inside one test share them, which is why some loops make their own
// server and state.
class SsoLoginTest : public ::testing::Test {
 protected:
  // The account signed in to is the one entered (with a symbol that needs percent-encoding).
  SsoLoginTest() { account_.email = "admin+x@acme.test"; }

  // Calls the inner function, which takes the listener limits and the opener, so a test can
  // shorten or stretch the waits.
  backend::CommandResult run(const core::ListenerLimits& limits = {}) {
    return backend::keys::sso_login(state_, server_.address(), "admin+x@acme.test", limits,
                                    core::system_url_opener());
  }

  FakeVaultServer server_;
  AdminState state_;
  TestAccount account_ = TestAccount::make();
};

TEST_F(SsoLoginTest, ExchangesTheCodeAndLeavesAPendingUnlock) {
  // Steps are separated by "|". The icon request must get the waiting page without ending the
  // wait. In the callback, code%2B1 must be decoded exactly once: a second decoding would turn the
  // "+" into a space, and the body checked below would not be code+1.
  FakeBrowser browser("get /favicon.ico|get /cb?state=1&exchange=code%2B1");
  server_.on("POST", "/auth/sso/exchange", 200, sso_session(true, account_).dump());
  // Goes through the outer command, which takes neither limits nor an opener, so its own choices
  // are exercised here.
  auto result = backend::admin_sso_login(state_, server_.address(), "admin+x@acme.test");
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(result->dump(), R"({"state":"needs_unlock","email":"admin+x@acme.test"})");

  const BrowserRecord seen = browser.record();
  EXPECT_EQ(seen.failure, "");
  // Stops just before the port, which is not known to the test. The check after it resumes at
  // %2Fcb. The redirect is percent-encoded as one value, so the "&" before email still separates
  // the parameters.
  const std::string prefix =
      "http://" + server_.address() + "/api/v1/auth/sso/start?redirect=http%3A%2F%2F127.0.0.1%3A";
  ASSERT_EQ(seen.url.rfind(prefix, 0), 0u) << seen.url;
  EXPECT_NE(seen.url.find("%2Fcb&email=admin%2Bx%40acme.test"), std::string::npos) << seen.url;
  ASSERT_EQ(seen.answers.size(), 2u);
  EXPECT_EQ(seen.answers[0], kWaitingPage);
  EXPECT_EQ(seen.answers[1], kSuccessPage);

  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method + " " + requests[0].path, "POST /auth/sso/exchange");
  EXPECT_EQ(requests[0].body, R"({"code":"code+1"})");
  EXPECT_FALSE(requests[0].has_header("authorization"));

  // The sign-in stops halfway: tokens and vault material wait in pending, and no session exists
  // yet. The wrapped key is held as decoded bytes, while the salt is still base64 text.
  ASSERT_TRUE(state_.pending.has_value());
  EXPECT_EQ(state_.pending->email, account_.email);
  EXPECT_EQ(state_.pending->server_address, server_.address());
  EXPECT_EQ(state_.pending->access_token, "sso-access");
  EXPECT_EQ(state_.pending->refresh_token, "sso-refresh");
  ASSERT_TRUE(state_.pending->vault.has_value());
  EXPECT_EQ(state_.pending->vault->wrapped_vault_key, account_.wrapped_vault_key);
  EXPECT_EQ(state_.pending->vault->kdf.salt, b64(account_.salt));
  EXPECT_FALSE(state_.session.has_value());
}

TEST_F(SsoLoginTest, CallbackOutcomes) {
  struct Case {
    std::string plan;
    std::string message;
    std::string page;
  };
  // In the first row both parameters are present and the error wins. Its text is form-decoded:
  // access+denied%21 reads "access denied!". An empty exchange value counts the same as a missing
  // one.
  const std::vector<Case> cases = {
      {"get /cb?exchange=x&error=access+denied%21",
       "the identity provider reported: access denied!", kFailurePage},
      {"get /cb?exchange=", "the browser callback did not include a sign-in code", kFailurePage},
      {"get /cb", "the browser callback did not include a sign-in code", kFailurePage},
  };
  for (const Case& c : cases) {
    FakeBrowser browser(c.plan);
    auto result = run();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.message);
    const BrowserRecord seen = browser.record();
    ASSERT_EQ(seen.answers.size(), 1u) << seen.failure;
    EXPECT_EQ(seen.answers[0], c.page);
  }
  // The server is shared by all rows, so this shows that none of them sent a code, not even the
  // row that had one.
  EXPECT_EQ(server_.request_count(), 0u);
  EXPECT_FALSE(state_.pending.has_value());
}

// With a repeated parameter the later value replaces the earlier, so "second" is sent. The answer
// says hasVault is false, so the state is needs_setup and no vault is kept, although the answer
// carries a wrapped key.
TEST_F(SsoLoginTest, TheLastOfTwoExchangeValuesIsSwapped) {
  FakeBrowser browser("get /cb?exchange=first&exchange=second");
  server_.on("POST", "/auth/sso/exchange", 200, sso_session(false, account_).dump());
  auto result = run();
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(result->dump(), R"({"state":"needs_setup","email":"admin+x@acme.test"})");
  EXPECT_EQ(server_.requests().at(0).body, R"({"code":"second"})");
  ASSERT_TRUE(state_.pending.has_value());
  EXPECT_FALSE(state_.pending->vault.has_value());
}

TEST_F(SsoLoginTest, TheAccountSignedInMustBeTheOneEntered) {
  struct Case {
    std::string entered, answered;
    bool same;
  };
  // Outer blanks and ASCII case are ignored, on the entered and the answered side alike. The
  // ".evil" row differs only by a suffix, so a prefix comparison would wrongly accept it.
  for (const Case& c : {
           Case{"admin+x@acme.test", "admin+x@acme.test", true},
           Case{"  Admin+X@ACME.test\t", "admin+x@acme.test ", true},
           Case{"admin+x@acme.test", "admin+y@acme.test", false},
           Case{"admin+x@acme.test", "admin+x@acme.test.evil", false},
           Case{"\u00c4dmin@acme.test", "\u00e4dmin@acme.test", false},  // only ASCII folds
       }) {
    SCOPED_TRACE(c.entered + " / " + c.answered);
    // A new server and state for each row, so the single request and the empty pending record
    // cannot come from an earlier row.
    FakeVaultServer server;
    AdminState state;
    Json answer = sso_session(false, account_);
    answer["email"] = c.answered;
    server.on("POST", "/auth/sso/exchange", 200, answer.dump());
    FakeBrowser browser("get /cb?exchange=code");
    auto result =
        backend::keys::sso_login(state, server.address(), c.entered, {}, core::system_url_opener());
    browser.record();
    // Holds for mismatches too: the account is only known from the exchange answer, so the code
    // has to be sent before the comparison can be made.
    EXPECT_EQ(server.request_count(), 1u);
    if (c.same) {
      ASSERT_TRUE(result.has_value()) << result.error();
      EXPECT_TRUE(state.pending.has_value());
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(),
                "single sign-on signed in as " + c.answered + ", not the account you entered");
      EXPECT_FALSE(state.pending.has_value());
    }
  }
}

TEST_F(SsoLoginTest, OnlyTheCallbackEndsTheWait) {
  // Connections that are not the callback get the waiting page, or nothing while they stay
  // silent (each until the callback has been answered); none may keep the callback waiting,
  // however long a connection may take to send its first line.
  const auto patient = [](std::chrono::milliseconds per_connection) {
    core::ListenerLimits limits;
    // Bounds the whole wait at 20 seconds. With 600 seconds per connection, a listener that served
    // connections one after another would hit this deadline behind a silent one and fail the row.
    limits.deadline = 20s;
    limits.per_connection = per_connection;
    return limits;
  };
  struct Case {
    const char* plan;
    core::ListenerLimits limits;
    std::vector<std::string> answers;
  };
  // Silent connections add no entry to the expected answers, so those rows list just the success
  // page.
  const std::vector<Case> cases = {
      // Only a GET is the callback.
      {"post /cb?exchange=planted|get /cb?exchange=good", {}, {kWaitingPage, kSuccessPage}},
      {"long|get /cb?exchange=good", {}, {kWaitingPage, kSuccessPage}},
      {"silent|get /cb?exchange=good", patient(1s), {kSuccessPage}},
      {"silent|get /cb?exchange=good", patient(600s), {kSuccessPage}},
      {"silent 3|get /cb?exchange=good", patient(600s), {kSuccessPage}},
      // More than are served at once: the oldest make way.
      {"silent 40|get /cb?exchange=good", patient(600s), {kSuccessPage}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plan);
    FakeBrowser browser(c.plan);
    // The server is shared by the rows, so old requests must go before the count of one is
    // checked. The scripted answers do pile up, but they are all the same text.
    server_.clear_requests();
    server_.on("POST", "/auth/sso/exchange", 200, sso_session(false, account_).dump());
    auto result = run(c.limits);
    ASSERT_TRUE(result.has_value()) << result.error();
    ASSERT_EQ(server_.requests().size(), 1u);
    EXPECT_EQ(server_.requests().at(0).body, R"({"code":"good"})");
    const BrowserRecord seen = browser.record();
    EXPECT_EQ(seen.answers, c.answers) << seen.failure;
  }
}

// The first sign-in leaves a pending record that names server_. Each failing attempt then talks to
// a server of its own, so the address in the record tells whether it was replaced.
TEST_F(SsoLoginTest, FailedAttemptsKeepAnEarlierPendingRecord) {
  {
    FakeBrowser browser("get /cb?exchange=one");
    server_.on("POST", "/auth/sso/exchange", 200, sso_session(true, account_).dump());
    ASSERT_TRUE(run().has_value());
    browser.record();
  }
  // For bad-key the wrapped key is "*AAA": "*" is character 42 in ASCII and stands at position 0,
  // which gives the numbers in the message.
  const std::vector<std::pair<std::string, std::string>> exchange_answers = {
      {"401", "unauthorized"},
      {"no-kdf", "server did not return key parameters"},
      {"bad-key", "Invalid symbol 42, offset 0."},
      {"undecodable", "server error: missing field `hasVault`"},
      {"weak-kdf", "the server asked for key-derivation settings this console does not accept"},
      {"huge-kdf", "the server asked for key-derivation settings this console does not accept"},
      {"other-account",
       "single sign-on signed in as mallory@evil.test, not the account you entered"},
  };
  for (const auto& [kind, message] : exchange_answers) {
    FakeVaultServer server;
    if (kind == "401") {
      server.on("POST", "/auth/sso/exchange", 401, "");
    } else if (kind == "no-kdf") {
      Json answer = sso_session(true, account_);
      answer["kdf"] = nullptr;
      server.on("POST", "/auth/sso/exchange", 200, answer.dump());
    } else if (kind == "weak-kdf" || kind == "huge-kdf") {
      Json answer = sso_session(true, account_);
      // Both ends of the range are refused with the same message: 8 KiB with one iteration is too
      // little, and 4194304 KiB, which is 4 GiB, is too much.
      answer["kdf"]["memoryKiB"] = kind == "weak-kdf" ? 8 : 4194304;
      answer["kdf"]["iterations"] = kind == "weak-kdf" ? 1 : 3;
      server.on("POST", "/auth/sso/exchange", 200, answer.dump());
    } else if (kind == "other-account") {
      // A code planted on the listener by another local program: its account, not ours.
      Json answer = sso_session(false, account_);
      answer["email"] = "mallory@evil.test";
      server.on("POST", "/auth/sso/exchange", 200, answer.dump());
    } else if (kind == "bad-key") {
      Json answer = sso_session(true, account_);
      answer["wrappedVaultKey"] = "*AAA";
      server.on("POST", "/auth/sso/exchange", 200, answer.dump());
    } else {
      // Reached by "undecodable". A new kind without a branch of its own would land here too and
      // get this answer.
      Json answer = sso_session(true, account_);
      answer.erase("hasVault");
      server.on("POST", "/auth/sso/exchange", 200, answer.dump());
    }
    FakeBrowser browser("get /cb?exchange=two");
    auto result = backend::keys::sso_login(state_, server.address(), account_.email, {},
                                           core::system_url_opener());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), message);
    // Nothing after the exchange: no /me, no vault created, nothing derived or sent.
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/auth/sso/exchange");
    // The browser was told "signed in" before the exchange failed.
    const BrowserRecord seen = browser.record();
    ASSERT_EQ(seen.answers.size(), 1u);
    EXPECT_EQ(seen.answers[0], kSuccessPage);
    ASSERT_TRUE(state_.pending.has_value());
    EXPECT_EQ(state_.pending->server_address, server_.address());
  }
}

TEST_F(SsoLoginTest, FailuresBeforeTheCallback) {
  {
    auto result = backend::admin_sso_login(state_, "ftp://x", "a@b.c");
    EXPECT_EQ(result.error(), "only http and https addresses are supported");
  }
  {
    TempDir empty;
    // PATH holds just an empty folder, so no opener can be found.
    ScopedEnv path("PATH", empty.path().string());
    auto result = run();
    EXPECT_EQ(result.error(), "could not open your browser");
  }
  {
    // An empty plan: the opener starts, but the callback is never requested, so the 300 ms
    // deadline ends the wait.
    FakeBrowser browser("");
    core::ListenerLimits limits;
    limits.deadline = 300ms;
    auto result = run(limits);
    EXPECT_EQ(result.error(), "sign-in was cancelled or timed out");
    browser.record();
  }
  EXPECT_EQ(server_.request_count(), 0u);
  EXPECT_FALSE(state_.pending.has_value());
}

}  // namespace
}  // namespace quillet::keys_test
