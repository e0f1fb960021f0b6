// list_users answering 10 000 users of realistic shape: through a spawned quillet-admin-web
// (signed in with admin_login against the fake server, real key derivation and unsealing)
// against fetching the same JSON straight from the same fake server with libcurl, in one
// run. Prints both medians, their ratio and the bridge process's peak memory.
#include <curl/curl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_account.hpp"
#include "bench_table.hpp"
#include "bench_user_list.hpp"
#include "quillet/core/account_keys.hpp"
#include "quillet/core/base64.hpp"
#include "quillet/core/crypto.hpp"
#include "quillet/core/json.hpp"
#include "support/fake_vault_server.hpp"

// Measures what the bridge process adds to a user-list request by timing it against a direct fetch
// of the same JSON. A scripted fake server runs in this process and the bridge is spawned as a
// child, which signs in to that server. Two prepared Fetcher handles then take turns, and the run
// ends early if either answer differs from the scripted list. The order matters: script the
// server, spawn, sign in, warm up, time, read the child's memory, then stop the child and delete
// its scratch folder.
extern char** environ;

namespace {

namespace core = quillet::core;
using core::Json;

constexpr int kUsers = 10000;
// An odd count gives the sorted times a true middle: index 31 / 2 = 15 has 15 values on each side.
constexpr int kRounds = 31;
const std::string kEmail = "admin@acme.test";
const std::string kPassword = "correct horse battery staple";

// Real keys, the cheapest derivation costs the console accepts: sign-in is not what is measured.
core::WireKdf cheap_kdf() {
  core::WireKdf kdf;
  kdf.memory_kib = core::kKdfBounds.min_memory_kib;
  kdf.iterations = core::kKdfBounds.min_iterations;
  kdf.parallelism = core::kKdfBounds.min_parallelism;
  kdf.salt = core::base64_encode(core::random_bytes(16));
  return kdf;
}

// quillet-admin-web as a child process, with its own scratch data folder.
class WebProcess {
 public:
  WebProcess(const std::string& token, const std::string& scratch) {
    int out[2];
    if (pipe(out) != 0) std::exit(1);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output becomes the pipe's write end, so the constructor can read the
    // address the child prints. The read end is closed in the child, which has no use for it.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) {
      std::string entry = *e;
      // Inherited values of these three are dropped so that the ones added below are the only
      // entries with those names; with duplicates, a lookup could return the caller's real home or
      // token.
      if (entry.rfind("HOME=", 0) == 0 || entry.rfind("XDG_DATA_HOME=", 0) == 0 ||
          entry.rfind("QUILLET_ADMIN_TOKEN=", 0) == 0) {
        continue;
      }
      env_text.push_back(entry);
    }
    // Through the environment: a command line is readable by every local user.
    env_text.push_back("QUILLET_ADMIN_TOKEN=" + token);
    env_text.push_back("HOME=" + scratch);
    env_text.push_back("XDG_DATA_HOME=" + scratch + "/data");
    std::vector<char*> env;
    // Pointers are taken only once env_text is complete, since a later push_back could move the
    // strings and leave them dangling. The null entry marks the end of the array, as posix_spawn
    // requires; args is built the same way.
    for (auto& entry : env_text) env.push_back(entry.data());
    env.push_back(nullptr);
    std::string program = QUILLET_WEB_BINARY;
    std::vector<std::string> args_text = {program, "--no-open", "--port", "0"};
    std::vector<char*> args;
    for (auto& a : args_text) args.push_back(a.data());
    args.push_back(nullptr);
    // posix_spawn returns an error number rather than -1, so any nonzero result is a failure.
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, args.data(), env.data()) != 0) {
      std::fprintf(stderr, "bench_list_users: cannot start %s\n", program.c_str());
      std::exit(1);
    }
    posix_spawn_file_actions_destroy(&actions);
    // The parent gives up its copy of the write end; while it stayed open, fgets would wait
    // forever on a child that died without printing.
    close(out[1]);
    FILE* stream = fdopen(out[0], "r");
    char line[512] = {};
    // Blocks until the child prints its first line, which doubles as the wait for it to start.
    if (!stream || !fgets(line, sizeof line, stream)) {
      std::fprintf(stderr, "bench_list_users: quillet-admin-web printed no address\n");
      std::exit(1);
    }
    fclose(stream);
    std::string text = line;
    // What precedes "/?token=" is kept as the base to which main appends the /ipc/ paths; the
    // token is already known here.
    size_t cut = text.find("/?token=");
    origin_ = cut == std::string::npos ? std::string() : text.substr(0, cut);
  }
  // Waiting after the signal reaps the child and holds main back until it has exited, so the
  // scratch folder is not removed while the child still runs.
  ~WebProcess() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  const std::string& origin() const { return origin_; }
  // Reads the kernel's high-water mark from /proc, so it has to be called while the child is
  // alive. "VmHWM:\t  51200 kB" yields "51200 kB": the search starts at index 6, just past the
  // colon.
  std::string peak_memory() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("VmHWM:", 0) == 0) return line.substr(line.find_first_not_of(" \t", 6));
    }
    return "unknown";
  }

 private:
  pid_t pid_ = -1;
  std::string origin_;
};

// libcurl's write callback, which may run several times for one answer. Returning anything but the
// number of bytes offered would make libcurl abort the transfer.
size_t collect(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

// One kept-alive libcurl handle per side, as a browser or a program would hold one.
class Fetcher {
 public:
  Fetcher() : handle_(curl_easy_init()) {}
  ~Fetcher() {
    curl_slist_free_all(headers_);
    curl_easy_cleanup(handle_);
  }
  void get(const std::string& url, const std::string& header) {
    setup(url, header);
    curl_easy_setopt(handle_, CURLOPT_HTTPGET, 1L);
  }
  void post(const std::string& url, const std::string& header, const std::string& body) {
    setup(url, header);
    // libcurl does not copy CURLOPT_POSTFIELDS data, so the body is held in a member that lives as
    // long as the handle. No size is set, so its length is taken up to the terminating null.
    body_ = body;
    curl_easy_setopt(handle_, CURLOPT_POSTFIELDS, body_.c_str());
  }
  // Seconds for one full exchange; the answer in `answer`.
  double run(std::string& answer) {
    // Clearing usually keeps the string's capacity, so repeated rounds need not grow the buffer
    // again.
    answer.clear();
    curl_easy_setopt(handle_, CURLOPT_WRITEDATA, &answer);
    auto start = std::chrono::steady_clock::now();
    CURLcode code = curl_easy_perform(handle_);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    long status = 0;
    curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &status);
    // Checked after the clock has stopped. Any status but 200 ends the program, so a failed
    // exchange cannot enter the medians.
    if (code != CURLE_OK || status != 200) {
      std::fprintf(stderr, "bench_list_users: request failed (%s, HTTP %ld)\n",
                   curl_easy_strerror(code), status);
      std::exit(1);
    }
    return seconds;
  }

 private:
  void setup(const std::string& url, const std::string& header) {
    curl_easy_setopt(handle_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle_, CURLOPT_WRITEFUNCTION, &collect);
    // libcurl keeps only a pointer to the header list, so it is freed in the destructor and not
    // after this call.
    headers_ = curl_slist_append(headers_, header.c_str());
    curl_easy_setopt(handle_, CURLOPT_HTTPHEADER, headers_);
  }
  CURL* handle_;
  curl_slist* headers_ = nullptr;
  std::string body_;
};

// Takes its argument by value, so sorting leaves the caller's times in order. The list must not be
// empty.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main() {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  char scratch[] = "/tmp/quillet-bench-XXXXXX";
  if (::mkdtemp(scratch) == nullptr) return 1;

  quillet::testing::FakeVaultServer server;
  quillet::bench::script_admin_sign_in(server, kEmail, kPassword, cheap_kdf());
  const std::string users = quillet::bench::users_json(kUsers);
  server.on("GET", "/admin/users", 200, users);

  int status = 0;
  {
    // 24 random bytes encode to exactly 32 base64 characters with no padding. The loop below turns
    // the remaining '+' and '/' into 'x', leaving only letters and digits for the environment and
    // the header.
    const std::string token = core::base64_encode(core::random_bytes(24)).substr(0, 32);
    std::string safe_token;
    for (char c : token) safe_token += std::isalnum(static_cast<unsigned char>(c)) ? c : 'x';
    WebProcess web(safe_token, scratch);
    const std::string header = "X-Quillet-Token: " + safe_token;

    Fetcher login;
    login.post(web.origin() + "/ipc/admin_login", header,
               Json{{"serverUrl", "http://" + server.address()},
                    {"email", kEmail},
                    {"masterPassword", kPassword}}
                   .dump());
    std::string answer;
    login.run(answer);
    // run() has already insisted on status 200, so the body itself is checked for a signed-in
    // session.
    if (answer.rfind(R"({"ok":{"signedIn":true)", 0) != 0) {
      std::fprintf(stderr, "bench_list_users: sign-in failed: %s\n", answer.c_str());
      return 1;
    }

    Fetcher direct;
    direct.get("http://" + server.address() + "/api/v1/admin/users", "Authorization: Bearer a1");
    Fetcher through;
    through.post(web.origin() + "/ipc/list_users", header, "{}");

    std::string direct_answer;
    std::string bridge_answer;
    direct.run(direct_answer);  // warm-up
    // The first list pins every account's key and writes the key store once.
    const double first_bridge = through.run(bridge_answer);
    // The bridge must hand on exactly what the server answered.
    if (bridge_answer != "{\"ok\":" + users + "}" || direct_answer != users) {
      std::fprintf(stderr, "bench_list_users: the answers differ from the server's list\n");
      return 1;
    }
    std::vector<double> direct_times;
    std::vector<double> bridge_times;
    // The two sides alternate within each round, so a slow spell on the machine falls on both
    // rather than skewing the ratio.
    for (int i = 0; i < kRounds; ++i) {
      direct_times.push_back(direct.run(direct_answer));
      bridge_times.push_back(through.run(bridge_answer));
    }
    const double direct_median = median(direct_times);
    const double bridge_median = median(bridge_times);

    std::printf("list_users, %d users (%zu bytes from the server, %zu through the bridge)\n",
                kUsers, direct_answer.size(), bridge_answer.size());
    std::printf("  straight from the server (libcurl): median %.2f ms\n", direct_median * 1e3);
    std::printf("  through quillet-admin-web (spawned, signed in): median %.2f ms\n",
                bridge_median * 1e3);
    // With medians of 20 ms direct and 30 ms through the bridge this prints 1.50, which still
    // meets the goal.
    std::printf("  ratio %.2f (goal at most 1.5)\n", bridge_median / direct_median);
    std::printf(
        "  first call, pinning %d keys and writing the key store: %.2f ms (%.2f of the median)\n",
        kUsers, first_bridge * 1e3, first_bridge / bridge_median);
    std::printf("  quillet-admin-web peak memory (VmHWM): %s\n", web.peak_memory().c_str());
    quillet::bench::record(
        {"list_users through quillet-admin-web, 10 000 users",
         quillet::bench::format("%.2f ms", bridge_median * 1e3),
         quillet::bench::format("straight from the server %.2f ms", direct_median * 1e3),
         bridge_median / direct_median, "<= 1.5x", bridge_median / direct_median <= 1.5});
    std::fflush(stdout);
  }
  // Reached after the inner block has ended and its WebProcess destructor has stopped the child
  // that used this folder.
  std::error_code ignored;
  std::filesystem::remove_all(scratch, ignored);
  return status;
}
