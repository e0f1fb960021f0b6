// The dev server's reading of request bodies, through its real routes over loopback HTTP.
// Input: one byte picks the route, one byte picks the ids put into its path (real ones from
// the demo store, or unknown ones), the rest is the body, sent signed in as the demo root
// administrator. Whatever the body, the answer is never an internal error, and every refusal
// says why.
#include <httplib.h>

#include <array>
#include <cctype>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "options.hpp"
#include "quillet/core/hex.hpp"
#include "server.hpp"
#include "tokens.hpp"

namespace {

using quillet::devserver::DevServer;

struct Route {
  const char* method;
  const char* path;  // {t} a tenant, {u} a user, {g} a group, {f} a folder, {d} a device
};

constexpr std::array<Route, 28> kRoutes{{
    {"POST", "/auth/prelogin"},
    {"POST", "/auth/login"},
    {"POST", "/auth/refresh"},
    {"POST", "/auth/sso/decide"},
    {"POST", "/auth/sso/exchange"},
    {"POST", "/auth/sso/vault"},
    {"POST", "/me/keys"},
    {"POST", "/admin/tenants"},
    {"PATCH", "/admin/tenants/{t}"},
    {"PUT", "/admin/tenants/{t}/domains"},
    {"POST", "/admin/tenants/{t}/claim-domain"},
    {"PUT", "/admin/tenants/{t}/recovery-admin"},
    {"PUT", "/admin/tenants/{t}/sso-only"},
    {"POST", "/admin/users/{u}/move"},
    {"POST", "/admin/users/{u}/recovery"},
    {"PUT", "/admin/users/{u}/active"},
    {"PUT", "/admin/users/{u}/permissions"},
    {"PUT", "/admin/users/{u}/role"},
    {"POST", "/admin/devices/{d}/approve"},
    {"POST", "/admin/groups"},
    {"PUT", "/admin/groups/{g}/members/{u}"},
    {"POST", "/admin/shared-folders"},
    {"PUT", "/admin/shared-folders/{f}/members/{u}"},
    {"POST", "/admin/scim-tokens"},
    {"PUT", "/admin/policies"},
    {"PUT", "/admin/sso-config"},
    {"POST", "/admin/sso-config/test"},
    {"GET", "/admin/audit"},
}};

struct Ids {
  std::vector<std::string> tenants, users, groups, folders, devices;
};

struct Server {
  std::unique_ptr<DevServer> dev;
  std::thread thread;
  std::string admin_id;
  Ids ids;
  std::unique_ptr<httplib::Client> client;

  Server() {
    quillet::devserver::Options options;
    options.port = 0;
    auto opened = DevServer::open(std::move(options));
    if (!opened) __builtin_trap();
    dev = std::move(*opened);
    if (dev->bind() <= 0) __builtin_trap();
    thread = std::thread([this] { dev->run(); });
    while (!dev->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    auto& app = dev->app();
    std::lock_guard lock(app.mutex);
    admin_id = app.db.text("SELECT id FROM users WHERE email = 'admin@acme.test'").value_or("");
    auto list = [&](const char* sql) {
      std::vector<std::string> out;
      for (int i = 0; i < 3; ++i) {
        auto id = app.db.text(sql, i);
        if (id) out.push_back(*id);
      }
      out.push_back("00000000-0000-4000-8000-000000000000");
      out.push_back("%2e%2e");
      return out;
    };
    // Other accounts only: the fuzzer must not lock the root administrator out.
    ids.users = list("SELECT id FROM users WHERE role = 'user' ORDER BY seq LIMIT 1 OFFSET ?1");
    ids.tenants = list(
        "SELECT id FROM tenants WHERE parent_id IS NOT NULL ORDER BY seq "
        "LIMIT 1 OFFSET ?1");
    ids.groups = list("SELECT id FROM groups ORDER BY id LIMIT 1 OFFSET ?1");
    ids.folders = list("SELECT id FROM folders ORDER BY id LIMIT 1 OFFSET ?1");
    ids.devices = list("SELECT id FROM devices ORDER BY id LIMIT 1 OFFSET ?1");
    client = std::make_unique<httplib::Client>("127.0.0.1", dev->port());
    client->set_keep_alive(true);
    // Head and body go out as two writes: without this each request waits out the peer's
    // delayed acknowledgement (40 ms).
    client->set_tcp_nodelay(true);
    client->set_read_timeout(std::chrono::seconds(30));
  }

  // At exit the server's workers may still be answering or holding the keep-alive
  // connection: stop them and wait before the server goes away.
  ~Server() {
    client.reset();
    dev->stop();
    if (thread.joinable()) thread.join();
  }

  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Accepted writes add audit entries, and the activity route lists up to 100 of them by
  // default, so an input's cost would grow with the inputs before it. Keeping only the newest
  // few keeps every input as cheap as the first (the exec/s `make fuzz` prints), without
  // changing what the routes read from their bodies.
  void trim_audit() const {
    auto& app = dev->app();
    std::lock_guard lock(app.mutex);
    app.db.run("DELETE FROM audit WHERE seq <= (SELECT MAX(seq) FROM audit) - 8");
  }

  std::string token() const {
    auto& app = dev->app();
    std::lock_guard lock(app.mutex);
    return quillet::devserver::issue_tokens(app, admin_id).access_token;
  }
};

std::string fill(std::string_view pattern, uint8_t choice, const Ids& ids) {
  std::string out;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '{' && i + 2 < pattern.size() && pattern[i + 2] == '}') {
      const std::vector<std::string>* from = nullptr;
      switch (pattern[i + 1]) {
        case 't':
          from = &ids.tenants;
          break;
        case 'u':
          from = &ids.users;
          break;
        case 'g':
          from = &ids.groups;
          break;
        case 'f':
          from = &ids.folders;
          break;
        default:
          from = &ids.devices;
          break;
      }
      out += (*from)[choice % from->size()];
      choice = static_cast<uint8_t>(choice / 3 + 1);
      i += 2;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

// The input as a query: separators kept, everything else outside the unreserved set
// percent-encoded so that the request line stays valid.
std::string as_query(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || c == '&' || c == '=') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      quillet::core::append_hex(out, std::span<const uint8_t>(&c, 1),
                                quillet::core::HexCase::Upper);
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  static Server server;
  static std::string token = server.token();
  static unsigned inputs = 0;
  if (++inputs % 16 == 0) server.trim_audit();
  const Route& route = kRoutes[data[0] % kRoutes.size()];
  std::string path = "/api/v1" + fill(route.path, data[1], server.ids);
  std::string body(reinterpret_cast<const char*>(data) + 2, size - 2);
  httplib::Headers headers{{"Authorization", "Bearer " + token}};

  std::string_view method = route.method;
  httplib::Result result =
      method == "GET"    ? server.client->Get(path + "?" + as_query(body), headers)
      : method == "POST" ? server.client->Post(path, headers, body, "application/json")
      : method == "PUT"  ? server.client->Put(path, headers, body, "application/json")
                         : server.client->Patch(path, headers, body, "application/json");
  if (!result) __builtin_trap();  // the server went away or hung
  const int status = result->status;
  if (status >= 500) __builtin_trap();
  if (status >= 400 && result->body.empty()) __builtin_trap();
  if (status == 401) token = server.token();  // a refresh body may have revoked the session
  return 0;
}
