// quillet-admin-web as a process: its first line, the token and Host checks, methods, the
// answers of /ipc and the page with its security policy.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "quillet/core/json.hpp"
#include "quillet/http_server/gated_server.hpp"
#include "support/half_open_connections.hpp"

namespace {

using quillet::core::Json;

// Runs the console program as a child process and checks it from outside, through its output, exit
// status, files, loopback HTTP and raw sockets. Creating a WebProcess starts the program and waits
// for its first line of output; parse() turns that line into the port and token that the later
// requests use. The exit status and any further output are collected when the process is reaped,
// so a test calls stop() or wait_for_exit() before it looks at printed_more(). Smaller helpers
// stand in for the browser opener, read a raw connection until it closes, and create token files
// with a chosen mode.
class WebProcess {
 public:
  // `env`: variables to set in the program's environment, an empty value to unset one.
  explicit WebProcess(std::vector<std::string> args,
                      const std::vector<std::pair<std::string, std::string>>& env = {}) {
    // A data folder of its own: no remembered server.
    char folder[] = "/tmp/quillet-web-test-XXXXXX";
    // mkdtemp replaces the X characters in place, so the name has to be a writable array. On
    // failure folder_ stays empty and the destructor removes nothing.
    if (mkdtemp(folder)) folder_ = folder;
    int out[2];
    // After a failed pipe, pid_ is still -1 and first_line_ is empty: parse() then gives port 0,
    // and stop() returns -1 without signalling anything.
    if (pipe(out) != 0) return;
    pid_ = fork();
    // From here to _exit the code runs in the child, so the environment changes do not touch the
    // test process or the programs started by later tests.
    if (pid_ == 0) {
      setenv("XDG_DATA_HOME", folder_.c_str(), 1);
      setenv("HOME", folder_.c_str(), 1);
      // Applied after the folder settings above, so a test's own value for the same name would
      // win. A pair such as {"XDG_RUNTIME_DIR", ""} removes a variable inherited from whoever runs
      // the tests.
      for (const auto& [name, value] : env) {
        if (value.empty()) {
          unsetenv(name.c_str());
        } else {
          setenv(name.c_str(), value.c_str(), 1);
        }
      }
      // Descriptor 1 becomes the pipe. Both original ends are closed below, so the program does
      // not carry spare copies across exec.
      dup2(out[1], 1);
      // Error output goes to a file and not to a second pipe: nobody has to drain it while the
      // program runs, and it can still be read after the process has ended.
      int err = open((folder_ + "/stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (err >= 0) dup2(err, 2);
      close(out[0]);
      close(out[1]);
      // execv takes mutable char pointers and a null at the end. The pointers lead into program
      // and args, which stay alive until the process image is replaced.
      std::vector<char*> argv;
      std::string program = QUILLET_WEB_BINARY;
      argv.push_back(program.data());
      for (auto& arg : args) argv.push_back(arg.data());
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      // Reached only when execv fails. _exit leaves without running the exit handlers or flushing
      // the stdio buffers that were copied from the test process by fork.
      _exit(127);
    }
    // The parent has to give up its own write end. While it held one, reading would never reach
    // end of file, and a program that exits without printing would leave fgets below waiting
    // forever.
    close(out[1]);
    stdout_ = fdopen(out[0], "r");
    char line[512] = {0};
    // Blocks until the program prints a line or closes its output, so a test needs no sleep before
    // it connects. The newline is kept, and parse() requires it. A program that prints nothing
    // leaves the empty string.
    if (stdout_ && fgets(line, sizeof line, stdout_)) first_line_ = line;
  }
  ~WebProcess() {
    // The process has to be gone before its folder is removed. After an earlier stop() this call
    // does nothing, because pid_ is already -1.
    stop();
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }

  // Sends SIGTERM; the exit status, or -1.
  int stop() { return finish(true); }
  // Waits for the program to end by itself; the exit status, or -1.
  int wait_for_exit() { return finish(false); }

  const std::string& first_line() const { return first_line_; }
  const std::string& folder() const { return folder_; }
  pid_t pid() const { return pid_; }
  // Reads the file anew on each call. The text is complete only once the process has ended, so
  // tests that compare it call stop() or wait_for_exit() first.
  std::string error_output() const {
    std::ifstream in(folder_ + "/stderr.txt");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Set while the process is being reaped; until then it is false whatever the program has
  // printed.
  bool printed_more() const { return more_output_; }

 private:
  // Reaps the child once. A second call returns -1, as does a child killed by a signal, so a test
  // that expects 0 from stop() also proves that the program handles SIGTERM and exits by itself
  // instead of dying from it.
  int finish(bool terminate) {
    if (pid_ <= 0) return -1;
    if (terminate) kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    // Forgetting the pid keeps a later call from signalling or waiting for a number that the
    // system may have given to another process.
    pid_ = -1;
    if (stdout_) {
      char rest[256];
      // Reads through the same FILE as the first line, so bytes that fgets had already buffered
      // behind that line count too. It comes after waitpid so that output printed during shutdown
      // is included.
      size_t extra = fread(rest, 1, sizeof rest, stdout_);
      more_output_ = extra > 0;
      fclose(stdout_);
      stdout_ = nullptr;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string folder_;
  pid_t pid_ = -1;
  // Owns the read end of the pipe; fclose in finish() closes the descriptor with it.
  FILE* stdout_ = nullptr;
  std::string first_line_;
  bool more_output_ = false;
};

// Exactly the shortest token the program takes.
const std::string kToken = "t0ken-for_tests.1-0123456789abcd";
// The literal is repeated because a std::string built at run time cannot be used in a
// static_assert; the 1 taken off is the terminating null. Other tests build on the exact length:
// kToken.substr(1) has 31 characters and must be refused as too short.
static_assert(sizeof("t0ken-for_tests.1-0123456789abcd") - 1 == 32);

// Port 0 means that the line was not an address, which the tests check before they connect.
struct Address {
  int port = 0;
  std::string token;
};

// The whole line has to match, newline included, so extra text before or after the address fails.
// A line with port 8123 and token=abc gives {8123, "abc"}; a usage line or an empty string gives
// {0, ""}.
Address parse(const std::string& line) {
  std::smatch m;
  static const std::regex pattern(R"(^http://127\.0\.0\.1:(\d+)/\?token=([0-9a-zA-Z_.~-]+)\n$)");
  Address address;
  if (std::regex_match(line, m, pattern)) {
    address.port = std::stoi(m[1]);
    address.token = m[2];
  }
  return address;
}

// With --port 0 the system picks a free port, and the printed line is how the test learns which. A
// token the program makes itself has 64 characters, twice the minimum it accepts from outside.
TEST(WebBridge, PrintsItsAddressAndAnswersTheSignedOutStatus) {
  WebProcess web({"--no-open", "--port", "0"});
  Address address = parse(web.first_line());
  ASSERT_GT(address.port, 0) << web.first_line();
  EXPECT_EQ(address.token.size(), 64u);

  httplib::Client client("127.0.0.1", address.port);
  httplib::Headers headers{{"X-Quillet-Token", address.token}};
  auto status = client.Post("/ipc/admin_status", headers, "{}", "application/json");
  ASSERT_TRUE(status);
  EXPECT_EQ(status->status, 200);
  EXPECT_EQ(status->body, R"({"ok":{"signedIn":false,"userId":null,"email":null,"serverUrl":null,)"
                          R"("tenantId":null,"role":null}})");
  // Without any body, as `curl -X POST` sends it.
  auto bare = client.Post("/ipc/admin_status", headers, "", "");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->status, 200);
  EXPECT_EQ(bare->body, status->body);

  EXPECT_EQ(web.stop(), 0);
  // Checked after stop(), so it covers the whole run including shutdown: the address is the only
  // thing printed on standard output.
  EXPECT_FALSE(web.printed_more());
}

// One process and one client serve all the cases, so this also shows that a refused request does
// not spoil the ones after it.
TEST(WebBridge, RefusesWrongTokensHostsAndMethods) {
  WebProcess web({"--no-open", "--token", kToken});
  Address address = parse(web.first_line());
  ASSERT_EQ(address.token, kToken);
  httplib::Client client("127.0.0.1", address.port);
  const std::string port = std::to_string(address.port);

  struct Case {
    std::string method;
    httplib::Headers headers;
    int status;
  };
  const std::vector<Case> cases = {
      {"POST", {}, 403},
      {"POST", {{"X-Quillet-Token", "wrong"}}, 403},
      {"POST", {{"X-Quillet-Token", kToken.substr(0, kToken.size() - 1) + "2"}}, 403},
      {"POST", {{"X-Quillet-Token", kToken + "x"}}, 403},
      {"POST", {{"X-Quillet-Token", kToken}, {"Host", "evil.test:" + port}}, 403},
      {"POST", {{"X-Quillet-Token", kToken}, {"Host", "127.0.0.1"}}, 403},
      {"POST", {{"X-Quillet-Token", kToken}, {"Host", "127.0.0.1:1"}}, 403},
      {"POST", {{"X-Quillet-Token", kToken}, {"Host", "localhost:" + port}}, 200},
      {"POST", {{"X-Quillet-Token", kToken}}, 200},
      {"GET", {{"X-Quillet-Token", kToken}}, 405},
      {"PUT", {{"X-Quillet-Token", kToken}}, 405},
      {"DELETE", {{"X-Quillet-Token", kToken}}, 405},
      {"PATCH", {{"X-Quillet-Token", kToken}}, 405},
  };
  // Uses the general send() so that the method can be plain data in the table.
  for (const auto& c : cases) {
    httplib::Request request;
    request.method = c.method;
    request.path = "/ipc/admin_status";
    request.headers = c.headers;
    if (c.method != "GET" && c.method != "DELETE") request.body = "{}";
    auto response = client.send(request);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, c.status) << c.method << " " << testing::PrintToString(c.headers);
  }
  // The page itself needs no token, but the Host check applies to it as well.
  auto page = client.Get("/", {{"Host", "evil.test:" + port}});
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 403);
}

TEST(WebBridge, AnswersCommandsWithTheBridgesValuesAndTexts) {
  WebProcess web({"--no-open"});
  Address address = parse(web.first_line());
  httplib::Client client("127.0.0.1", address.port);
  // Browsers offer compression; answers must come back as they are, never compressed per
  // request (bench_list_users times a large list through here against a plain client).
  client.set_decompress(false);
  httplib::Headers headers{{"X-Quillet-Token", address.token},
                           {"Accept-Encoding", "gzip, deflate, br"}};
  struct Case {
    std::string command;
    std::string body;
    std::string answer;
  };
  // A command that fails still answers 200, with the reason under "err" in place of "ok"; other
  // statuses are for requests refused before a command runs. Command names are case-sensitive, as
  // Admin_status shows. A body that is not JSON and a JSON body that is not an object get the same
  // bytes payload text.
  for (
      const auto& c : std::vector<Case>{
          {"list_users", "{}", R"({"err":"not signed in"})"},
          {"Admin_status", "{}", R"({"err":"Command Admin_status not found"})"},
          {"move_user", R"({"userId":"u"})",
           R"({"err":"command move_user missing required key targetTenantId"})"},
          {"set_user_active", R"({"userId":"u","active":"x"})",
           R"({"err":"invalid args `active` for command `set_user_active`: invalid type: string \"x\", expected a boolean"})"},
          {"delete_group", "not json",
           R"({"err":"command delete_group expected a value for key groupId but the IPC call used a bytes payload"})"},
          {"delete_group", R"(["g1"])",
           R"({"err":"command delete_group expected a value for key groupId but the IPC call used a bytes payload"})"},
          {"admin_logout", "{}",
           R"({"ok":{"signedIn":false,"userId":null,"email":null,"serverUrl":null,"tenantId":null,"role":null}})"},
      }) {
    auto response = client.Post("/ipc/" + c.command, headers, c.body, "application/json");
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->get_header_value("Content-Type"), "application/json; charset=utf-8");
    EXPECT_FALSE(response->has_header("Content-Encoding"));
    EXPECT_EQ(response->body, c.answer);
  }
  // 2 << 20 is 2,097,152 bytes. The test of silent bodies below sends a little over 900 KiB and
  // gets 200, so the limit lies between the two sizes.
  std::string huge(2 << 20, ' ');
  auto too_large = client.Post("/ipc/admin_status", headers, huge, "application/json");
  ASSERT_TRUE(too_large);
  EXPECT_EQ(too_large->status, 413);
}

// Files go out as stored (Brotli) to a browser that takes Brotli, and decoded otherwise;
// the page itself always decoded, as its nonce is filled in per load.
TEST(WebBridge, SendsTheStoredBrotliOnlyToBrowsersThatTakeIt) {
  WebProcess web({"--no-open"});
  Address address = parse(web.first_line());
  httplib::Client raw("127.0.0.1", address.port);
  raw.set_decompress(false);
  auto page = raw.Get("/", {{"Accept-Encoding", "gzip, deflate, br"}});
  ASSERT_TRUE(page);
  EXPECT_FALSE(page->has_header("Content-Encoding"));
  std::smatch m;
  // Takes the script's path from the page, so the test does not depend on the name of the built
  // file. The raw string needs its own delimiter because the pattern contains a bracket followed
  // by a quote, which would end a plain one.
  ASSERT_TRUE(std::regex_search(page->body, m, std::regex(R"re(src="(/assets/[^"]+\.js)")re")));
  const std::string script = m[1];

  // The decoded file is the yardstick for every case below.
  auto plain = raw.Get(script, {{"Accept-Encoding", "identity"}});
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain->has_header("Content-Encoding"));
  EXPECT_NE(plain->get_header_value("Content-Type").find("javascript"), std::string::npos);
  struct Case {
    std::string offered;
    bool brotli;
  };
  // Brotli is sent whenever it is acceptable, even if gzip has the higher weight (1.0 against
  // 0.5). A weight of zero means not acceptable, however it is written, with a space or with
  // decimals. The name must be exactly br, so "brotli" does not count.
  for (const auto& c : std::vector<Case>{{"br", true},
                                         {"gzip, deflate, br", true},
                                         {"gzip;q=1.0, br;q=0.5", true},
                                         {"br;q=0", false},
                                         {"br; q=0.000", false},
                                         {"gzip", false},
                                         {"brotli", false}}) {
    auto answer = raw.Get(script, {{"Accept-Encoding", c.offered}});
    ASSERT_TRUE(answer) << c.offered;
    EXPECT_EQ(answer->status, 200);
    // get_header_value gives an empty string for a missing header, so one comparison covers both
    // outcomes.
    EXPECT_EQ(answer->get_header_value("Content-Encoding"), c.brotli ? "br" : "") << c.offered;
    if (c.brotli) {
      // The raw client does not decompress, so this is the size as sent; being smaller than the
      // plain file shows that the body really is compressed and not just labelled so.
      EXPECT_LT(answer->body.size(), plain->body.size()) << c.offered;
    } else {
      EXPECT_EQ(answer->body, plain->body) << c.offered;
    }
  }
  // Decoded by a client, the stored bytes are the file itself.
  httplib::Client decoding("127.0.0.1", address.port);
  // This client decompresses by default, which needs the HTTP library built with Brotli support.
  auto decoded = decoding.Get(script, {{"Accept-Encoding", "br"}});
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->body, plain->body);
}

TEST(WebBridge, AnswersWhileABrowsersIdleConnectionsStayOpen) {
  WebProcess web({"--no-open"});
  Address address = parse(web.first_line());
  // A browser keeps each of its connections open after a request; every open one holds a
  // server thread until it times out (five seconds).
  std::vector<std::unique_ptr<httplib::Client>> idle;
  // The clients are kept in the vector because destroying one would close its connection, and then
  // nothing would be idle during the call that follows.
  for (int i = 0; i < 12; ++i) {
    auto client = std::make_unique<httplib::Client>("127.0.0.1", address.port);
    client->set_keep_alive(true);
    auto page = client->Get("/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    idle.push_back(std::move(client));
  }
  httplib::Client next("127.0.0.1", address.port);
  // Three seconds is less than the five an idle connection may last, so a call that had to wait
  // for one to time out fails here instead of passing late.
  next.set_read_timeout(3, 0);
  auto status = next.Post("/ipc/admin_status", {{"X-Quillet-Token", address.token}}, "{}",
                          "application/json");
  ASSERT_TRUE(status) << "the call waited behind idle connections";
  EXPECT_EQ(status->status, 200);
}

TEST(WebBridge, ServesThePageWithAFreshNonceEachTime) {
  WebProcess web({"--no-open"});
  Address address = parse(web.first_line());
  httplib::Client client("127.0.0.1", address.port);
  std::vector<std::string> nonces;
  // Two loads are needed to compare nonces; each one is also checked in full.
  for (int i = 0; i < 2; ++i) {
    auto page = client.Get("/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(page->get_header_value("Content-Type").find("text/html"), std::string::npos);
    std::string policy = page->get_header_value("Content-Security-Policy");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(policy, m, std::regex("'nonce-([A-Za-z0-9+/=]+)'"))) << policy;
    // rfind with position 0 looks only at the start of the string, so this is a prefix test. The
    // end is checked separately because the nonce between the two parts changes.
    EXPECT_EQ(policy.rfind("default-src 'self'; style-src 'self' 'unsafe-inline' 'nonce-", 0), 0u);
    EXPECT_TRUE(
        policy.ends_with("; img-src 'self' data:; object-src 'none'; base-uri 'none'; "
                         "form-action 'none'; frame-ancestors 'none'"))
        << policy;
    // The policy's nonce must appear in the page too, or the browser would not match the elements
    // carrying it. The check after this one makes sure that no placeholder was left unfilled.
    EXPECT_NE(page->body.find("nonce=\"" + m[1].str() + "\""), std::string::npos);
    EXPECT_EQ(page->body.find("__QUILLET_NONCE__"), std::string::npos);
    nonces.push_back(m[1]);
  }
  EXPECT_NE(nonces[0], nonces[1]);
  auto same = client.Get("/index.html");
  ASSERT_TRUE(same);
  EXPECT_EQ(same->status, 200);
  auto missing = client.Get("/no-such-file.js");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
}

// The browser's opener, first on PATH: records its arguments, what it was given to open and
// the signals it started with, then leaves.
void install_fake_opener(const std::filesystem::path& bin, const std::filesystem::path& out) {
  std::filesystem::create_directories(bin);
  const auto script = bin / "xdg-open";
  // The record is written to a .part file and renamed as the last step, so wait_for_record() never
  // sees half of it. The stream is a temporary that is closed at the end of this statement; the
  // script is therefore complete, and no longer open for writing, when it is run.
  std::ofstream(script)
      << "#!/bin/sh\n"
      << "out='" << out.string() << "'\n"
      << "{\n"
      << "  printf 'argc %s\\n' \"$#\"\n"
      << "  for a in \"$@\"; do printf 'arg %s\\n' \"$a\"; done\n"
      << "  printf 'mode %s\\n' \"$(stat -c %a \"$1\")\"\n"
      // Read by the shell itself: while it waits for a child, the
      // shell's own mask is not the one it started with.
      << "  while read -r k v; do case $k in SigBlk:|SigIgn:) printf '%s\\t%s\\n' "
         "\"$k\" \"$v\";; esac; done < /proc/$$/status\n"
      << "  printf 'page '; tr '\\n' ' ' < \"$1\"; echo\n"
      << "} > \"$out.part\"\n"
      << "mv \"$out.part\" \"$out\"\n";
  // A newly written file has no execute permission, and without it the lookup on PATH would pass
  // over this script.
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
}

std::map<std::string, std::vector<std::string>> wait_for_record(const std::filesystem::path& out) {
  std::map<std::string, std::vector<std::string>> record;
  // Up to 500 waits of 20 ms, about ten seconds. If the opener never ran, the file cannot be
  // opened and the map comes back empty, which fails the caller's first check.
  for (int i = 0; i < 500 && !std::filesystem::exists(out); ++i) usleep(20'000);
  std::ifstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    // The script's own lines separate key and value with a space, the signal lines with a tab.
    // "mode 600" gives the key "mode" and the value "600"; the signal keys keep their colon, as in
    // "SigBlk:".
    auto space = line.find_first_of(" \t");
    std::string value = space == std::string::npos ? "" : line.substr(space + 1);
    value.erase(0, value.find_first_not_of(" \t"));
    // Values collect in a list per key, in the order written, so several "arg" lines would all be
    // kept. A line without a separator becomes a key with an empty value.
    record[line.substr(0, space)].push_back(value);
  }
  return record;
}

// The browser is opened on an owner-only page that forwards to the console, so the token is
// on no command line; the page goes once the console is called with the token, or at exit.
TEST(WebBridge, OpensTheBrowserOnAPrivateStartPage) {
  struct Case {
    bool runtime_dir;    // XDG_RUNTIME_DIR set, or the data folder instead
    bool ended_by_call;  // the page's first call, or SIGTERM
  };
  for (const Case& c : std::vector<Case>{{true, true}, {true, false}, {false, true}}) {
    SCOPED_TRACE(testing::Message()
                 << "runtime dir " << c.runtime_dir << ", by call " << c.ended_by_call);
    char scratch_name[] = "/tmp/quillet-web-opener-XXXXXX";
    ASSERT_NE(mkdtemp(scratch_name), nullptr);
    const std::filesystem::path scratch = scratch_name;
    const auto runtime = scratch / "runtime";
    std::filesystem::create_directories(runtime);
    const auto out = scratch / "opened.txt";
    install_fake_opener(scratch / "bin", out);
    const char* path = std::getenv("PATH");
    // The fake opener's folder goes in front and the rest of PATH stays, because the script itself
    // needs stat, tr and mv. The empty value makes WebProcess unset XDG_RUNTIME_DIR.
    std::vector<std::pair<std::string, std::string>> env = {
        {"PATH", (scratch / "bin").string() + ":" + (path ? path : "/usr/bin:/bin")},
        {"XDG_RUNTIME_DIR", c.runtime_dir ? runtime.string() : ""}};

    // No --no-open here: this test wants the opener to run.
    WebProcess web({}, env);
    Address address = parse(web.first_line());
    ASSERT_GT(address.port, 0) << web.first_line();
    auto record = wait_for_record(out);
    ASSERT_EQ(record["argc"], std::vector<std::string>{"1"});
    ASSERT_EQ(record["arg"].size(), 1u);
    const std::filesystem::path page = record["arg"][0];
    // Without a runtime folder the page goes into the program's own folder below XDG_DATA_HOME,
    // which WebProcess has pointed at its temporary folder.
    const auto folder =
        c.runtime_dir ? runtime : std::filesystem::path(web.folder()) / "com.norvane.quillet-admin";
    EXPECT_EQ(page.parent_path(), folder);
    EXPECT_EQ(page.extension(), ".html");
    EXPECT_EQ(record["arg"][0].find(address.token), std::string::npos);
    EXPECT_EQ(record["mode"], std::vector<std::string>{"600"});
    // The opener starts with no signal blocked or ignored, though we block and ignore some.
    ASSERT_EQ(record["SigBlk:"].size(), 1u);
    ASSERT_EQ(record["SigIgn:"].size(), 1u);
    // The mask is hexadecimal, with bit n - 1 standing for signal n. The mask 0x7fffffff used
    // below therefore keeps bits 0 to 30, which are signals 1 to 31.
    EXPECT_EQ(std::stoull(record["SigBlk:"][0], nullptr, 16), 0u);
    // Signals 1 to 31; the C library's own real-time signals stay its business.
    EXPECT_EQ(std::stoull(record["SigIgn:"][0], nullptr, 16) & 0x7fffffffu, 0u);
    ASSERT_EQ(record["page"].size(), 1u);
    // Drops the newline that first_line() keeps, as the page holds the bare address.
    const std::string url = web.first_line().substr(0, web.first_line().size() - 1);
    EXPECT_NE(record["page"][0].find("<meta http-equiv=\"refresh\" content=\"0;url=" + url + "\">"),
              std::string::npos)
        << record["page"][0];
    EXPECT_TRUE(std::filesystem::exists(page));

    if (c.ended_by_call) {
      httplib::Client client("127.0.0.1", address.port);
      // A call without the token is not the page.
      auto refused =
          client.Post("/ipc/admin_status", {{"X-Quillet-Token", "x"}}, "{}", "application/json");
      ASSERT_TRUE(refused);
      EXPECT_EQ(refused->status, 403);
      EXPECT_TRUE(std::filesystem::exists(page));
      auto status = client.Post("/ipc/admin_status", {{"X-Quillet-Token", address.token}}, "{}",
                                "application/json");
      ASSERT_TRUE(status);
      EXPECT_EQ(status->status, 200);
      // Looked at straight after the answer, without waiting, so the program has to remove the
      // page before it replies.
      EXPECT_FALSE(std::filesystem::exists(page));
      EXPECT_EQ(web.stop(), 0);
    } else {
      EXPECT_EQ(web.stop(), 0);
      // stop() returns only after the process has been reaped, so any cleanup at exit is already
      // done.
      EXPECT_FALSE(std::filesystem::exists(page));
    }
    std::filesystem::remove_all(scratch);
  }
}

// Without SO_REUSEPORT on our socket no other socket can bind the port, with or without it.
TEST(WebBridge, NoOtherSocketBindsItsPort) {
  WebProcess web({"--no-open"});
  Address address = parse(web.first_line());
  ASSERT_GT(address.port, 0);
  // On Linux, SO_REUSEPORT shares a port only if both sockets have set it, and SO_REUSEADDR does
  // not get past a socket that is listening. Both attempts must therefore fail.
  for (int option : {SO_REUSEPORT, SO_REUSEADDR}) {
    int sock = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    int yes = 1;
    ASSERT_EQ(setsockopt(sock, SOL_SOCKET, option, &yes, sizeof yes), 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(static_cast<uint16_t>(address.port));
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int bound = ::bind(sock, reinterpret_cast<sockaddr*>(&at), sizeof at);
    // Saved at once, because close() may overwrite errno before it is compared.
    int error = errno;
    close(sock);
    EXPECT_EQ(bound, -1) << "option " << option;
    EXPECT_EQ(error, EADDRINUSE) << "option " << option;
  }
}

// The usage line names the token file, not --token, which other local users could read.
TEST(WebBridge, PrintsItsUsageOnHelpAndServesNothing) {
  for (const char* flag : {"--help", "-h"}) {
    // The unknown argument stands behind the help flag and is not reported: help takes effect as
    // soon as it is reached.
    WebProcess web({"--port", "0", flag, "--bogus"});
    EXPECT_EQ(web.first_line(),
              "Usage: quillet-admin-web [--port N] [--token-file PATH] [--no-open] [--help]\n");
    // Waits without a signal, so a program that went on to serve would hang the test here instead
    // of passing.
    EXPECT_EQ(web.wait_for_exit(), 0);
    EXPECT_TRUE(web.printed_more());
    EXPECT_EQ(web.error_output(), "");
  }
}

TEST(WebBridge, RefusesBadArguments) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::string too_short = "quillet-admin-web: --token needs at least 32 characters\n";
  // Each case expects no standard output, exit status 2 and exactly one message. kToken.substr(1)
  // is one character short; with a space added it has 32 again, so it passes the length check and
  // is refused for the space.
  for (const Case& c : std::vector<Case>{
           {{"--port"}, "quillet-admin-web: --port needs a value\n"},
           {{"--port", "70000"}, "quillet-admin-web: --port needs a number from 0 to 65535\n"},
           {{"--port", "x"}, "quillet-admin-web: --port needs a number from 0 to 65535\n"},
           {{"--token", ""}, too_short},
           {{"--token", kToken.substr(1)}, too_short},
           {{"--token", kToken.substr(1) + " "},
            "quillet-admin-web: --token may hold only letters, digits and - _ . ~\n"},
           {{"--token-file"}, "quillet-admin-web: --token-file needs a value\n"},
           {{"--bogus"},
            "quillet-admin-web: unknown argument --bogus (usage: quillet-admin-web [--port N] "
            "[--token-file PATH] [--no-open] [--help])\n"},
       }) {
    WebProcess web(c.args);
    EXPECT_EQ(web.first_line(), "");
    EXPECT_EQ(web.stop(), 2);
    EXPECT_EQ(web.error_output(), c.message);
  }
}

// Connections that never finish their request head hold none of the server's workers: a call
// made beside a hundred of them is answered while they are all still open, and the server
// closes them at its deadline for a request (the web console keeps the default).
TEST(WebBridge, AnswersBesideHalfOpenConnectionsAndClosesThemAtTheDeadline) {
  WebProcess web({"--no-open", "--port", "0"});
  Address address = parse(web.first_line());
  ASSERT_GT(address.port, 0) << web.first_line();
  // The empty line that ends a request head is left out, so the server has to keep waiting for
  // more.
  const std::string half_head =
      "POST /ipc/admin_status HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(address.port) + "\r\n";
  quillet::testing::HalfOpenConnections idle(address.port, 100, half_head);
  ASSERT_EQ(idle.size(), 100u);

  httplib::Client client("127.0.0.1", address.port);
  httplib::Headers headers{{"X-Quillet-Token", address.token}};
  auto status = client.Post("/ipc/admin_status", headers, "{}", "application/json");
  ASSERT_TRUE(status);
  EXPECT_EQ(status->status, 200);
  EXPECT_NE(status->body.find(R"("signedIn":false)"), std::string::npos) << status->body;
  // Checked after the answer has arrived: all hundred connections are still open, so none had to
  // be given up to serve the call.
  EXPECT_EQ(idle.released(), 0u) << "the answer waited for idle connections to be let go";

  // Taken from the server's own default, so the test follows if that value changes. The two extra
  // seconds allow for scheduling delays.
  const auto deadline = quillet::http_server::ConnectionLimits{}.request_deadline;
  EXPECT_EQ(idle.wait_until_released(deadline + std::chrono::seconds(2)), 100u);
  // Tells connections that the server closed from ones that ended in some other way.
  EXPECT_EQ(idle.closed_by_server(), 100u);
}

// What the server sends on `fd` until it closes the connection (up to `limit`).
std::string read_until_closed(int fd, std::chrono::seconds limit) {
  std::string got;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    // Waits in steps of 100 ms so that the overall limit is looked at regularly. A step that times
    // out or is interrupted just goes round again.
    pollfd entry{fd, POLLIN, 0};
    if (::poll(&entry, 1, 100) <= 0) continue;
    char buffer[1024];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    // Zero means that the other side has closed, a negative value that the connection failed; both
    // end the reading. What came before is returned, also when the limit runs out first.
    if (n <= 0) break;
    got.append(buffer, static_cast<size_t>(n));
  }
  return got;
}

// A request without the token, or with another Host, is refused from its head: the 403 comes
// although not a byte of the announced body was sent. Connections with the token that announce
// a large body and go silent wait in the gate, so a real call beside forty of them is answered
// while they are all still open.
TEST(WebBridge, RefusesFromTheHeadAndHoldsNoWorkerForASilentBody) {
  WebProcess web({"--no-open", "--port", "0"});
  Address address = parse(web.first_line());
  ASSERT_GT(address.port, 0) << web.first_line();
  const std::string host = "Host: 127.0.0.1:" + std::to_string(address.port) + "\r\n";
  // 921600 is 900 * 1024, a size the server would accept, so the refusals below are not about the
  // length of the body.
  const std::string announced = "Content-Length: 921600\r\n\r\n";
  const std::string line = "POST /ipc/admin_status HTTP/1.1\r\n";
  // In order: no token, a wrong token, a foreign Host with the right token, Host given twice and
  // the token given twice. The last two are refused although both copies hold the right value.
  for (const std::string& head :
       {line + host + announced, line + host + "X-Quillet-Token: wrong\r\n" + announced,
        line + "Host: evil.test\r\nX-Quillet-Token: " + address.token + "\r\n" + announced,
        line + host + host + "X-Quillet-Token: " + address.token + "\r\n" + announced,
        line + host + "X-Quillet-Token: " + address.token +
            "\r\nX-Quillet-Token: " + address.token + "\r\n" + announced}) {
    const int fd = quillet::testing::connect_loopback(address.port);
    ASSERT_GE(fd, 0);
    // MSG_NOSIGNAL turns writing to a closed connection into an error return; otherwise SIGPIPE
    // would end the whole test program.
    ASSERT_EQ(::send(fd, head.data(), head.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(head.size()));
    // Returns early only when the server closes the connection, so a server that answered but kept
    // it open would use up the full minute here.
    const std::string answer = read_until_closed(fd, std::chrono::seconds(60));
    ::close(fd);
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 403 ")) << head << answer;
    EXPECT_NE(answer.find("\r\nConnection: close\r\n"), std::string::npos) << answer;
  }

  // Two groups of forty: these lack the token and are to be refused, while those in the next group
  // carry it and may wait for their body.
  quillet::testing::HalfOpenConnections refused(address.port, 40, line + host + announced);
  quillet::testing::HalfOpenConnections silent(
      address.port, 40, line + host + "X-Quillet-Token: " + address.token + "\r\n" + announced);
  ASSERT_EQ(refused.size(), 40u);
  ASSERT_EQ(silent.size(), 40u);
  httplib::Client client("127.0.0.1", address.port);
  client.set_read_timeout(std::chrono::seconds(60));
  auto status = client.Post("/ipc/admin_status", {{"X-Quillet-Token", address.token}}, "{}",
                            "application/json");
  ASSERT_TRUE(status);
  EXPECT_EQ(status->status, 200);
  EXPECT_NE(status->body.find(R"("signedIn":false)"), std::string::npos) << status->body;
  EXPECT_EQ(silent.released(), 0u) << "the call waited for silent bodies to be given up";
  // A large body that does come is read and answered as before.
  auto large = client.Post("/ipc/admin_status", {{"X-Quillet-Token", address.token}},
                           R"({"pad":")" + std::string(size_t{900} * 1024, 'x') + R"("})",
                           "application/json");
  ASSERT_TRUE(large);
  EXPECT_EQ(large->status, 200);
  // Only the refused group has to be let go here. The silent group is not waited for, since its
  // connections may stay until their own deadline.
  EXPECT_EQ(refused.wait_until_released(std::chrono::seconds(60)), 40u);
}

// Reads until end of file and does not ask for the size first, which matters for files under
// /proc, as they report a size of zero. A file that cannot be opened gives an empty string.
std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A token file in a folder of its own, with the given content and mode.
class TokenFile {
 public:
  TokenFile(const std::string& content, mode_t mode) {
    char folder[] = "/tmp/quillet-token-test-XXXXXX";
    if (mkdtemp(folder)) folder_ = folder;
    // The folder holds nothing but this file. Tests also use the folder itself as a path that is
    // not a regular file, and a name inside it that does not exist.
    path_ = folder_ + "/token";
    std::ofstream(path_) << content;
    // chmod sets the mode exactly, whereas a mode given at creation would be cut down by the
    // umask. It comes after the writing, because a file with mode 0400 could not be opened for
    // writing by an ordinary user.
    chmod(path_.c_str(), mode);
  }
  ~TokenFile() {
    // The overload with an error code does not throw when removal fails, which a destructor must
    // not do.
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  const std::string& path() const { return path_; }
  const std::string& folder() const { return folder_; }

 private:
  std::string folder_;
  std::string path_;
};

const std::string kCommandLineWarning =
    "quillet-admin-web: warning: other users of this machine can read a token given with "
    "--token; use --token-file or QUILLET_ADMIN_TOKEN\n";

TEST(WebBridge, TakesItsTokenFromAFileOrTheEnvironment) {
  const TokenFile plain(kToken, 0600);
  // Covers two allowances at once: a line end after the token, as an editor leaves it, and a file
  // that its owner can only read.
  const TokenFile with_line_end(kToken + "\n", 0400);
  // A valid token of 32 characters, so the program would accept it. If the environment came before
  // the file, the printed address would carry this one and the comparison with kToken would fail.
  const std::string other_token = std::string(32, 'o');
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env;
    std::string warning;
  };
  for (const Case& c : std::vector<Case>{
           {"file", {"--token-file", plain.path()}, {}, ""},
           {"file with a line end", {"--token-file", with_line_end.path()}, {}, ""},
           {"environment", {}, {{"QUILLET_ADMIN_TOKEN", kToken}}, ""},
           {"the file before the environment",
            {"--token-file", plain.path()},
            {{"QUILLET_ADMIN_TOKEN", other_token}},
            ""},
           {"command line, with a warning", {"--token", kToken}, {}, kCommandLineWarning},
       }) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    args.emplace_back("--no-open");
    WebProcess web(args, c.env);
    const Address address = parse(web.first_line());
    ASSERT_EQ(address.token, kToken) << web.first_line() << web.error_output();
    // Neither the variable nor the argument can still be read from outside the process.
    const std::string proc = "/proc/" + std::to_string(web.pid());
    // On Linux this file shows the memory in which the process received its environment, so
    // unsetting the variable is not enough; the bytes themselves must be overwritten. The same
    // goes for cmdline. Both are read before stop(), while the process and its pid still exist.
    EXPECT_EQ(read_all(proc + "/environ").find(kToken), std::string::npos);
    EXPECT_EQ(read_all(proc + "/environ").find(other_token), std::string::npos);
    EXPECT_EQ(read_all(proc + "/cmdline").find(kToken), std::string::npos);
    httplib::Client client("127.0.0.1", address.port);
    auto status =
        client.Post("/ipc/admin_status", {{"X-Quillet-Token", kToken}}, "{}", "application/json");
    ASSERT_TRUE(status);
    EXPECT_EQ(status->status, 200);
    EXPECT_EQ(web.stop(), 0);
    // Compared in full after the end, so apart from the command line case nothing at all may
    // appear on error output.
    EXPECT_EQ(web.error_output(), c.warning);
  }
}

TEST(WebBridge, RefusesTokenFilesOthersCanReachAndBadTokens) {
  // One mode lets the group read, the next lets others write but not read. Both must be refused,
  // so the check cannot be about reading alone.
  const TokenFile group_readable(kToken, 0640);
  const TokenFile world_writable(kToken, 0602);
  const TokenFile short_token(kToken.substr(1), 0600);
  const TokenFile not_mine(kToken, 0600);
  // Giving a file away normally takes root rights. Where it fails, the file still belongs to the
  // tester, and the case that needs a foreign owner is left out below.
  const bool can_give_away = chown(not_mine.path().c_str(), 65534, 65534) == 0;
  // Made only of permitted characters and far longer than the minimum, so size is the one reason
  // left to refuse it.
  const TokenFile large(std::string(5000, 'a'), 0600);
  const std::string missing = short_token.folder() + "/missing";
  struct Case {
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env;
    std::string message;
  };
  // In the last case the token file would be refused for its mode as well, but the expected
  // message is about giving both options, so that conflict has to be found first.
  std::vector<Case> cases = {
      {{"--token-file", group_readable.path()},
       {},
       "--token-file " + group_readable.path() +
           " is open to other users of this machine; chmod 600 it"},
      {{"--token-file", world_writable.path()},
       {},
       "--token-file " + world_writable.path() +
           " is open to other users of this machine; chmod 600 it"},
      {{"--token-file", short_token.path()},
       {},
       "--token-file " + short_token.path() + " needs at least 32 characters"},
      {{"--token-file", large.path()},
       {},
       "--token-file " + large.path() + " is too large for a token"},
      {{"--token-file", missing}, {}, "--token-file " + missing + ": No such file or directory"},
      {{"--token-file", short_token.folder()},
       {},
       "--token-file " + short_token.folder() + " is not a regular file"},
      {{},
       {{"QUILLET_ADMIN_TOKEN", kToken + " "}},
       "QUILLET_ADMIN_TOKEN may hold only letters, digits and - _ . ~"},
      {{"--token", kToken, "--token-file", group_readable.path()},
       {},
       "give either --token or --token-file, not both"},
  };
  if (can_give_away) {
    cases.push_back(
        {{"--token-file", not_mine.path()},
         {},
         "--token-file " + not_mine.path() + " belongs to another user; use a file of your own"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    std::vector<std::string> args = c.args;
    args.emplace_back("--no-open");
    WebProcess web(args, c.env);
    EXPECT_EQ(web.first_line(), "");
    // The same exit status as for bad arguments: a token that cannot be used stops the program
    // before it prints an address.
    EXPECT_EQ(web.stop(), 2);
    const std::string errors = web.error_output();
    // A refused --token still warns first.
    const std::string expected = "quillet-admin-web: " + c.message + "\n";
    EXPECT_TRUE(errors.ends_with(expected)) << errors;
  }
}

}  // namespace
