#include "server.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "audit.hpp"
#include "auth.hpp"
#include "dev_routes.hpp"
#include "folders.hpp"
#include "groups.hpp"
#include "identity.hpp"
#include "me.hpp"
#include "policies.hpp"
#include "quillet/core/atomic_file.hpp"
#include "quillet/http_server/loopback_host.hpp"
#include "quillet/http_server/loopback_server.hpp"
#include "router.hpp"
#include "seed.hpp"
#include "sso_login.hpp"
#include "tenants.hpp"
#include "test_authority.hpp"
#include "users.hpp"

namespace quillet::devserver {

namespace {

// The store holds the key that protects stored single sign-on client secrets: made, or
// closed if it was not, owner-only before SQLite opens it (its journal files take the same
// mode). Never through a link.
core::Result<void, std::string> prepare_store_file(const std::string& path) {
  if (path.empty() || path == ":memory:") return {};
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd < 0) return core::err("cannot open store " + path + ": " + std::strerror(errno));
  bool closed = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0;
  ::close(fd);
  if (!closed) return core::err("cannot make store " + path + " private: " + std::strerror(errno));
  return {};
}

// Writes the authority's certificate (a public file) and serves with its server certificate.
template <class Server>
core::Result<std::unique_ptr<Server>, std::string> open_tls(const std::string& ca_out) {
  auto authority = make_test_authority();
  if (!authority) return core::err(std::move(authority).error());
  if (!core::replace_file_whole(ca_out, authority->ca_pem)) {
    return core::err("cannot write the test authority's certificate to " + ca_out);
  }
  auto server = std::make_unique<Server>(authority->server_cert.get(), authority->server_key.get());
  if (!server->is_valid()) return core::err(std::string("cannot set up TLS"));
  // A distant server keeps idle connections for a minute; the library's default is five
  // seconds and five requests, which would make every measured refresh a new handshake.
  server->set_keep_alive_timeout(60);
  server->set_keep_alive_max_count(1000);
  server->new_task_queue = [] { return new httplib::ThreadPool(kServerThreads); };
  return server;
}

// A name the TLS certificate holds, with any port or none.
bool loopback_name_ok(std::string_view host) {
  for (std::string_view name : kTlsNames) {
    if (host.substr(0, name.size()) != name) continue;
    std::string_view rest = host.substr(name.size());
    if (rest.empty()) return true;
    if (rest.size() < 2 || rest.size() > 6 || rest[0] != ':') return false;
    return rest.substr(1).find_first_not_of("0123456789") == std::string_view::npos;
  }
  return false;
}

http_server::ConnectionLimits server_limits() {
  http_server::ConnectionLimits limits;
  limits.workers = kServerThreads;
  return limits;
}

}  // namespace

core::Result<std::unique_ptr<DevServer>, std::string> DevServer::open(Options options) {
  if (auto prepared = prepare_store_file(options.db_path); !prepared) {
    return core::err(std::move(prepared).error());
  }
  try {
    auto app = std::make_unique<App>(std::move(options));
    std::unique_ptr<DevServer> server(new DevServer(std::move(app)));
    App& a = *server->app_;
    if (!a.options.tls_ca_out.empty()) {
      auto tls = open_tls<TlsServer>(a.options.tls_ca_out);
      if (!tls) return core::err(std::move(tls).error());
      server->tls_ = std::move(tls).value();
      server->configure(*server->tls_);
    }
    if (!a.db.count("SELECT 1 FROM tenants LIMIT 1")) {
      server->fixtures_ = seed_store(a, a.options.seed);
      server->seeded_ = true;
    } else {
      server->fixtures_ = empty_fixture();
    }
    return server;
  } catch (const std::exception& e) {
    return core::err(std::string(e.what()));
  }
}

DevServer::DevServer(std::unique_ptr<App> app) : app_(std::move(app)), http_(server_limits()) {
  configure(http_);
}

void DevServer::configure(httplib::Server& server) {
  // Over TLS the certificate names only loopback names, so any port is fine there (a
  // delaying proxy in front has its own).
  auto host_ok = [this](std::string_view host) {
    return tls_ ? loopback_name_ok(host) : http_server::loopback_host_ok(host, port_);
  };
  http_server::configure_loopback(server, {.max_body_bytes = kMaxBodyBytes,
                                           .host_ok = host_ok,
                                           .forbidden_type = "text/plain; charset=utf-8"});
  server.set_exception_handler(
      [](const httplib::Request&, httplib::Response& res, const std::exception_ptr&) {
        res.status = 500;
        res.set_content("internal server error", "text/plain; charset=utf-8");
      });
  // Answers that no route produced (unknown paths, refused bodies) still get a short text.
  server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    if (!res.body.empty()) return;
    const char* text = res.status == 404   ? "not found"
                       : res.status == 413 ? "request body too large"
                       : res.status == 400 ? "bad request"
                       : res.status == 405 ? "method not allowed"
                                           : "request failed";
    res.set_content(text, "text/plain; charset=utf-8");
  });
  Router router(*app_, server);
  register_auth_routes(router);
  register_sso_login_routes(router);
  register_me_routes(router);
  register_tenant_routes(router);
  register_user_routes(router);
  register_group_routes(router);
  register_folder_routes(router);
  register_identity_routes(router);
  register_policy_routes(router);
  register_audit_routes(router);
  register_dev_routes(router);
}

core::Result<void, std::string> DevServer::write_fixtures(const std::string& path) const {
  // The file holds private keys of made-up accounts: readable by its owner only, written to
  // a new file of our own (never an existing one or a link) and renamed into place.
  if (!core::replace_file_whole(path, fixtures_.dump(2) + '\n')) {
    return core::err("cannot write fixture file " + path);
  }
  return {};
}

httplib::Server& DevServer::listener() {
  if (tls_) return *tls_;
  return http_;
}

int DevServer::bind() {
  httplib::Server& server = listener();
  port_ = http_server::bind_loopback(server, app_->options.port);
  if (tls_ && port_ > 0) tls_->raise_listen_backlog();
  return port_;
}

void DevServer::run() {
  listener().listen_after_bind();
}

void DevServer::stop() {
  listener().stop();
}

}  // namespace quillet::devserver
