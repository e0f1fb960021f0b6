// list_users answering 10 000 users: through the browser bridge (HTTP into the bridge, the
// command, the request to the server, the answer back) against fetching the same JSON straight
// from the server with libcurl. Prints both medians, their ratio and the bridge's peak memory.
//
// The fake server runs in a child process, so this process is the bridge alone (plus the small
// measuring client). The session is put in place directly: sign-in is not what is measured.
#include <curl/curl.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "quillet/backend/executor.hpp"
#include "support/session_fixture.hpp"
#include "web_bridge.hpp"

namespace {

constexpr int kUsers = 10000;
constexpr int kRounds = 31;

std::string users_json() {
  quillet::core::Json users = quillet::core::Json::array();
  const char* roles[] = {"user", "user", "user", "admin", "tenant_admin"};
  for (int i = 0; i < kUsers; ++i) {
    std::string n = std::to_string(i);
    quillet::core::Json user = {
        {"id", "usr_01HZX" + std::string(20 - std::min<size_t>(20, n.size()), '0') + n},
        {"email", "person" + n + "@acme-corporation.test"},
        {"name", "Person Number " + n},
        {"role", roles[i % 5]},
        {"tenantId", "ten_" + std::to_string(i % 12)},
        {"tenantName", "Organisation " + std::to_string(i % 12)},
        {"active", i % 17 != 0},
        {"ssoLinked", i % 3 == 0},
        {"hasKeys", i % 11 != 0},
        {"publicKey", "ZmFrZSBwdWJsaWMga2V5IGZvciB1c2VyIG51bWJlciA" + n + "="},
        {"escrowed", i % 4 == 0},
        {"pendingDevices", i % 50 == 0 ? 1 : 0},
        {"permissions", {{"users", i % 5 >= 3}, {"groups", i % 5 == 4}, {"audit", false}}},
        {"groups", {"grp_" + std::to_string(i % 7), "grp_" + std::to_string(i % 13)}},
        {"createdAt", "2026-03-14T09:26:53Z"},
        {"lastLoginAt",
         i % 9 == 0 ? quillet::core::Json(nullptr) : quillet::core::Json("2026-12-01T08:15:00Z")},
    };
    users.push_back(std::move(user));
  }
  return users.dump();
}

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
    body_ = body;
    curl_easy_setopt(handle_, CURLOPT_POSTFIELDS, body_.c_str());
  }
  // Seconds for one full exchange; the answer's size in `bytes`.
  double run(size_t& bytes) {
    std::string answer;
    curl_easy_setopt(handle_, CURLOPT_WRITEDATA, &answer);
    auto start = std::chrono::steady_clock::now();
    CURLcode code = curl_easy_perform(handle_);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    long status = 0;
    curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &status);
    if (code != CURLE_OK || status != 200) {
      std::fprintf(stderr, "bench_list_users: request failed (%s, HTTP %ld)\n",
                   curl_easy_strerror(code), status);
      std::exit(1);
    }
    bytes = answer.size();
    return seconds;
  }

 private:
  void setup(const std::string& url, const std::string& header) {
    curl_easy_setopt(handle_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle_, CURLOPT_WRITEFUNCTION, &collect);
    headers_ = curl_slist_append(headers_, header.c_str());
    curl_easy_setopt(handle_, CURLOPT_HTTPHEADER, headers_);
  }
  CURL* handle_;
  curl_slist* headers_ = nullptr;
  std::string body_;
};

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

std::string peak_rss() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) {
      size_t at = line.find_first_not_of(" \t", 6);
      return line.substr(at);
    }
  }
  return "unknown";
}

}  // namespace

int main() {
  using namespace quillet;
  curl_global_init(CURL_GLOBAL_DEFAULT);

  // The fake server, in its own process.
  int ports[2];
  if (pipe(ports) != 0) return 1;
  pid_t server_pid = fork();
  if (server_pid == 0) {
    close(ports[0]);
    static const std::string body = users_json();
    httplib::Server server;
    server.Get("/api/v1/admin/users", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(body, "application/json");
    });
    int port = server.bind_to_any_port("127.0.0.1");
    if (write(ports[1], &port, sizeof port) != sizeof port) _exit(1);
    close(ports[1]);
    server.listen_after_bind();
    _exit(0);
  }
  close(ports[1]);
  int server_port = 0;
  if (read(ports[0], &server_port, sizeof server_port) != sizeof server_port) return 1;
  close(ports[0]);
  std::string server_address = "127.0.0.1:" + std::to_string(server_port);

  // The bridge, as quillet-admin-web runs it.
  backend::AdminState state;
  testing::sign_in_directly(state, server_address);
  backend::Executor executor(state);
  std::string token = "bench-token";
  web::WebBridge bridge(executor, token);
  int bridge_port = bridge.bind(0);
  std::thread serving([&] { bridge.run(); });

  Fetcher direct;
  direct.get("http://" + server_address + "/api/v1/admin/users", "Authorization: Bearer access-1");
  Fetcher through;
  through.post("http://127.0.0.1:" + std::to_string(bridge_port) + "/ipc/list_users",
               "X-Quillet-Token: " + token, "{}");

  size_t direct_bytes = 0;
  size_t bridge_bytes = 0;
  direct.run(direct_bytes);  // warm-up
  through.run(bridge_bytes);
  std::vector<double> direct_times;
  std::vector<double> bridge_times;
  for (int i = 0; i < kRounds; ++i) {
    direct_times.push_back(direct.run(direct_bytes));
    bridge_times.push_back(through.run(bridge_bytes));
  }
  double direct_median = median(direct_times);
  double bridge_median = median(bridge_times);

  std::printf("list_users, %d users (%zu bytes from the server, %zu through the bridge)\n", kUsers,
              direct_bytes, bridge_bytes);
  std::printf("  straight from the server (libcurl): median %.2f ms\n", direct_median * 1e3);
  std::printf("  through quillet-admin-web's bridge: median %.2f ms\n", bridge_median * 1e3);
  std::printf("  ratio %.2f (goal at most 1.5)\n", bridge_median / direct_median);
  std::printf("  bridge process peak memory (VmHWM): %s\n", peak_rss().c_str());
  std::fflush(stdout);

  bridge.stop();
  serving.join();
  kill(server_pid, SIGTERM);
  waitpid(server_pid, nullptr, 0);
  return 0;
}
