// The browser console's bridge as a running program: after a sign-in with the master
// password, and after single sign-on with a new master password, no copy of either may be
// left anywhere in its memory, before or after sign-out. The test reads the program's memory
// through /proc/PID/mem, as a reviewer with root rights would.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <regex>
#include <thread>

#include "key_test_support.hpp"

namespace quillet::keys_test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kPassword = "bridge scan: 9f1c7e2a master password Q";
// Short enough for a string's inline buffer, where a move leaves all but the first character.
constexpr const char* kShortPassword = "Qz7#kP2!vX9q";
constexpr const char* kEmail = "memory-scan.control.5e0a93@acme.test";
constexpr const char* kSetupPassword = "sso setup scan: 4b8d02e6 new master password";

// How many times each needle occurs in the readable memory of process `pid`. A needle is
// matched by its last 24 bytes: a freed block may have its first bytes reused by the
// allocator, and 24 bytes of these texts never occur by chance.
struct Count {
  std::string failure;  // empty when the memory could be read
  std::vector<size_t> hits;
};

// The last 24 bytes; of a shorter text all but the first, which a move overwrites.
std::string tail_of(const std::string& text) {
  return text.size() > 24 ? text.substr(text.size() - 24) : text.substr(1);
}

std::string utf16(const std::string& ascii) {
  std::string out;
  for (char c : ascii) {
    out += c;
    out += '\0';
  }
  return out;
}

// The address sanitizer's shadow (x86-64 layout) holds only its own state bytes, never
// program data; the bridge under test is built with the same sanitizer as this test.
bool in_shadow(uintptr_t start, uintptr_t end) {
#if defined(__SANITIZE_ADDRESS__)
  return start >= 0x7fff7000 && end <= 0x10007fff8000;
#else
  (void)start;
  (void)end;
  return false;
#endif
}

Count count_in_process(pid_t pid, const std::vector<std::string>& needles) {
  Count count{"", std::vector<size_t>(needles.size(), 0)};
  const std::string base = "/proc/" + std::to_string(pid);
  std::ifstream maps(base + "/maps");
  const int mem = ::open((base + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
  if (!maps || mem < 0) {
    count.failure = "cannot open " + base + "/maps or /mem: " + std::strerror(errno);
    if (mem >= 0) ::close(mem);
    return count;
  }
  size_t longest = 0;
  for (const auto& n : needles) longest = std::max(longest, n.size());
  constexpr size_t kChunk = size_t{1} << 20;
  std::vector<char> buffer(kChunk);
  size_t bytes_read = 0;
  std::string line;
  while (std::getline(maps, line)) {
    std::istringstream fields(line);
    std::string range, perms;
    fields >> range >> perms;
    if (perms.empty() || perms[0] != 'r') continue;
    const size_t dash = range.find('-');
    const uintptr_t start = std::stoull(range.substr(0, dash), nullptr, 16);
    const uintptr_t end = std::stoull(range.substr(dash + 1), nullptr, 16);
    if (end - start > (uintptr_t{1} << 32)) continue;
    if (in_shadow(start, end)) continue;
    // Consecutive chunks overlap by a needle's length so that none is split unseen.
    for (uintptr_t at = start; at < end;) {
      const size_t want = std::min<uintptr_t>(kChunk, end - at);
      const ssize_t got = ::pread(mem, buffer.data(), want, static_cast<off_t>(at));
      if (got <= 0) break;  // a guard page or vvar
      bytes_read += static_cast<size_t>(got);
      for (size_t i = 0; i < needles.size(); ++i) {
        const char* from = buffer.data();
        const char* last = buffer.data() + got;
        const bool final_chunk = at + static_cast<uintptr_t>(got) >= end;
        while (from < last) {
          const void* found = ::memmem(from, static_cast<size_t>(last - from), needles[i].data(),
                                       needles[i].size());
          if (found == nullptr) break;
          const auto* f = static_cast<const char*>(found);
          // A hit that starts in the overlap is counted with the next chunk.
          if (final_chunk || f < last - (longest - 1)) ++count.hits[i];
          from = f + 1;
        }
      }
      if (static_cast<size_t>(got) < want) break;
      const uintptr_t step = static_cast<uintptr_t>(got);
      at += at + step < end && step > longest ? step - (longest - 1) : step;
    }
  }
  ::close(mem);
  if (bytes_read == 0) count.failure = "nothing of " + base + "/mem could be read";
  return count;
}

// The bridge program with a stand-in browser first on its PATH, for single sign-on.
class WebProgram {
 public:
  explicit WebProgram(const std::string& browser_plan) {
    const auto bin = dir_.path() / "bin";
    std::filesystem::create_directories(bin);
    std::ofstream opener(bin / "xdg-open");
    opener << "#!/bin/sh\nexec '" << QUILLET_PYTHON3 << "' '" << QUILLET_FAKE_BROWSER
           << "' \"$@\"\n";
    opener.close();
    ::chmod((bin / "xdg-open").c_str(), 0755);
    const char* path = ::getenv("PATH");
    const std::string search = bin.string() + ":" + (path ? path : "/usr/bin:/bin");
    const std::string data = dir_.path().string();
    const std::string record = (dir_.path() / "browser.json").string();
    int out[2];
    if (::pipe(out) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      // If this test dies without its destructors, the bridge must not outlive it (it would
      // hold the test runner's output open).
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      ::setenv("PATH", search.c_str(), 1);
      ::setenv("HOME", data.c_str(), 1);
      ::setenv("XDG_DATA_HOME", data.c_str(), 1);
      ::setenv("FAKE_BROWSER_PLAN", browser_plan.c_str(), 1);
      ::setenv("FAKE_BROWSER_OUT", record.c_str(), 1);
      ::dup2(out[1], 1);
      ::close(out[0]);
      ::close(out[1]);
      std::string program = QUILLET_WEB_BINARY;
      std::string no_open = "--no-open";
      char* argv[] = {program.data(), no_open.data(), nullptr};
      ::execv(program.c_str(), argv);
      ::_exit(127);
    }
    ::close(out[1]);
    stdout_ = ::fdopen(out[0], "r");
    char line[512] = {0};
    if (stdout_ && ::fgets(line, sizeof line, stdout_)) {
      std::smatch m;
      const std::string text = line;
      static const std::regex pattern(
          R"(^http://127\.0\.0\.1:(\d+)/\?token=([0-9a-zA-Z_.~-]+)\n$)");
      if (std::regex_match(text, m, pattern)) {
        port_ = std::stoi(m[1]);
        token_ = m[2];
      }
    }
  }
  ~WebProgram() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
    if (stdout_) ::fclose(stdout_);
  }
  WebProgram(const WebProgram&) = delete;
  WebProgram& operator=(const WebProgram&) = delete;

  pid_t pid() const { return pid_; }
  int port() const { return port_; }
  const std::string& token() const { return token_; }

 private:
  TempDir dir_;
  pid_t pid_ = -1;
  FILE* stdout_ = nullptr;
  int port_ = 0;
  std::string token_;
};

class BridgeMemoryScan : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GT(web_.port(), 0) << "the bridge printed no address";
    // As a browser does: one connection kept open across the calls.
    client_.set_keep_alive(true);
    client_.set_read_timeout(120, 0);
  }

  Json call(const std::string& name, const Json& args) {
    httplib::Headers headers{{"X-Quillet-Token", web_.token()}};
    auto answer = client_.Post("/ipc/" + name, headers, args.dump(), "application/json");
    EXPECT_TRUE(answer) << name;
    if (!answer) return Json();
    EXPECT_EQ(answer->status, 200) << name;
    auto parsed = core::parse_json_plain(answer->body);
    EXPECT_TRUE(parsed.has_value()) << answer->body;
    return parsed ? *parsed : Json();
  }

  // Copies of `secret` (in UTF-8 and in UTF-16) in the bridge, with the control text that
  // shows the scan sees the heap: the signed-in account's e-mail address.
  size_t copies_of(const std::string& secret, bool expect_control) {
    const Count count = count_in_process(
        web_.pid(), {tail_of(secret), utf16(tail_of(secret)), tail_of(account_.email)});
    EXPECT_EQ(count.failure, "") << "the scan could not read the bridge's memory";
    if (expect_control) {
      EXPECT_GE(count.hits[2], 1u) << "the scan did not see the session";
    }
    return count.hits[0] + count.hits[1];
  }

  FakeVaultServer server_;
  TestAccount account_ = TestAccount::make({19456, 2, 1}, kPassword, kEmail);
  WebProgram web_{"get /cb?state=1&exchange=code-1"};
  httplib::Client client_{"127.0.0.1", web_.port()};
};

class BridgeSignInScan : public BridgeMemoryScan,
                         public ::testing::WithParamInterface<const char*> {};

TEST_P(BridgeSignInScan, NoMasterPasswordAfterSignInOrSignOut) {
  const std::string password = GetParam();
  const TestAccount account = TestAccount::make({19456, 2, 1}, password, kEmail);
  account.script_sign_in(server_);
  Json signed_in = call("admin_login", Json{{"serverUrl", server_.address()},
                                            {"email", account.email},
                                            {"masterPassword", password}});
  ASSERT_EQ(signed_in["ok"]["signedIn"], true) << signed_in.dump();
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].method + " " + requests[0].path, "POST /auth/prelogin");
  EXPECT_EQ(body_of(requests[0]), Json({{"email", account.email}}));
  EXPECT_EQ(requests[1].method + " " + requests[1].path, "POST /auth/login");
  EXPECT_EQ(body_of(requests[1]), Json({{"email", account.email}, {"authKey", account.auth_key}}));
  EXPECT_EQ(requests[2].method + " " + requests[2].path, "GET /me");
  for (const auto& request : requests) {
    EXPECT_EQ(request.body.find(tail_of(password)), std::string::npos) << request.path;
  }

  EXPECT_EQ(copies_of(password, true), 0u) << "after sign-in";
  Json signed_out = call("admin_logout", Json::object());
  EXPECT_EQ(signed_out["ok"]["signedIn"], false) << signed_out.dump();
  EXPECT_EQ(copies_of(password, false), 0u) << "after sign-out";
  EXPECT_EQ(server_.request_count(), 3u);
}

TEST_F(BridgeMemoryScan, NoSharingKeyOrMasterPasswordAfterLock) {
  account_.script_sign_in(server_);
  Json signed_in = call("admin_login", Json{{"serverUrl", server_.address()},
                                            {"email", account_.email},
                                            {"masterPassword", kPassword}});
  ASSERT_EQ(signed_in["ok"]["signedIn"], true) << signed_in.dump();
  const Bytes key = bytes_of(account_.sharing.private_key);
  const std::string key_bytes(key.begin(), key.end());
  auto key_copies = [&] {
    const Count count = count_in_process(web_.pid(), {key_bytes});
    EXPECT_EQ(count.failure, "");
    return count.hits[0];
  };
  // The control: while unlocked the scan finds the key the session holds.
  const size_t unlocked = key_copies();
  EXPECT_GE(unlocked, 1u) << "the scan did not see the sharing key";

  for (int round = 0; round < 2; ++round) {
    Json locked = call("lock_console", Json::object());
    ASSERT_EQ(locked["ok"]["locked"], true) << locked.dump();
    const size_t keys = key_copies();
    const size_t passwords = copies_of(kPassword, true);
    std::printf(
        "after lock %d: %zu copies of the sharing key (%zu while unlocked), %zu of the "
        "master password\n",
        round + 1, keys, unlocked, passwords);
    EXPECT_EQ(keys, 0u) << "sharing key after lock " << round + 1;
    EXPECT_EQ(passwords, 0u) << "master password after lock " << round + 1;
    EXPECT_EQ(call("list_users", Json::object())["err"],
              "locked; enter your master password to unlock");
    Json unlocked_again = call("unlock_console", Json{{"masterPassword", kPassword}});
    ASSERT_EQ(unlocked_again["ok"]["locked"], false) << unlocked_again.dump();
    EXPECT_GE(key_copies(), 1u) << "the key came back with the unlock";
  }
  // Signing in asked the server three times; locking and unlocking never.
  EXPECT_EQ(server_.request_count(), 3u);
}

INSTANTIATE_TEST_SUITE_P(Passwords, BridgeSignInScan, ::testing::Values(kPassword, kShortPassword),
                         [](const auto& param) { return param.index == 0 ? "Long" : "Short"; });

TEST_F(BridgeMemoryScan, NoNewMasterPasswordAfterSingleSignOnSetup) {
  Json session{{"userId", account_.user_id},
               {"email", account_.email},
               {"accessToken", "sso-access"},
               {"refreshToken", "sso-refresh"},
               {"hasVault", false}};
  server_.on("POST", "/auth/sso/exchange", 200, session.dump());
  Json me = account_.me();
  // An account without a vault has no sharing key yet.
  me.erase("encPrivateKey");
  me.erase("publicKey");
  me["policies"] = nullptr;
  server_.on("GET", "/me", 200, me.dump());
  server_.on("POST", "/auth/sso/vault", 200, "{}");
  server_.on("POST", "/me/keys", 200, "{}");

  Json pending =
      call("admin_sso_login", Json{{"serverUrl", server_.address()}, {"email", account_.email}});
  ASSERT_EQ(pending["ok"]["state"], "needs_setup") << pending.dump();
  Json signed_in = call("admin_sso_complete", Json{{"masterPassword", kSetupPassword}});
  ASSERT_EQ(signed_in["ok"]["signedIn"], true) << signed_in.dump();

  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 5u);
  const char* expected[] = {"POST /auth/sso/exchange", "GET /me", "POST /auth/sso/vault", "GET /me",
                            "POST /me/keys"};
  for (size_t i = 0; i < requests.size(); ++i) {
    EXPECT_EQ(requests[i].method + " " + requests[i].path, expected[i]);
    EXPECT_EQ(requests[i].body.find(kSetupPassword), std::string::npos) << requests[i].path;
  }
  EXPECT_EQ(body_of(requests[0]), Json({{"code", "code-1"}}));
  // What was sent opens with the new password, so the password that reached the bridge is
  // the one the test scans for.
  const Json vault = body_of(requests[2]);
  auto master = core::derive_master_key(
      {reinterpret_cast<const uint8_t*>(kSetupPassword), std::strlen(kSetupPassword)},
      unb64(vault["kdf"]["salt"]), core::kDefaultKdfParams);
  ASSERT_TRUE(master.has_value());
  EXPECT_EQ(vault["authKey"], b64(core::split_master_key(*master).authentication_key.span()));

  EXPECT_EQ(copies_of(kSetupPassword, true), 0u) << "after single sign-on setup";
  call("admin_logout", Json::object());
  EXPECT_EQ(copies_of(kSetupPassword, false), 0u) << "after sign-out";
}

}  // namespace
}  // namespace quillet::keys_test
