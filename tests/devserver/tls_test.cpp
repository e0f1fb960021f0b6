// The dev server over TLS with a test authority made at start, and the delaying proxy that
// puts it at a distance.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "harness.hpp"
#include "quillet/core/api_client.hpp"
#include "spawned.hpp"

namespace quillet::devserver::testing {
namespace {

namespace fs = std::filesystem;

// Starts the server with TLS and checks who can talk to it: clients given the authority's
// certificate, clients without it, and clients that send other Host names. Each test keeps the
// certificate in a TempDir declared before the server, so the folder outlives the server that
// writes into it. The last part runs a Python proxy as a child process between client and server
// and measures the delay it adds. Proxy learns its port from the child's first output line and
// reaps the child when done.
struct TempDir {
  fs::path path;
  TempDir() {
    std::string name = (fs::temp_directory_path() / "quillet-tls-XXXXXX").string();
    // mkdtemp fills in the X's in place, hence the writable data(). If it fails, path stays empty
    // and the destructor removes nothing.
    if (mkdtemp(name.data())) path = name;
  }
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

Options tls_options(const fs::path& ca) {
  Options options;
  options.seed = "empty";
  options.tls_ca_out = ca.string();
  return options;
}

// Only the Host header changes with `host`; the connection and the certificate check stay on
// 127.0.0.1. When it is empty, the library writes the header from the address and port it connects
// to.
httplib::Result prelogin(httplib::SSLClient& client, const std::string& host = "") {
  httplib::Headers headers;
  if (!host.empty()) headers.emplace("Host", host);
  return client.Post("/api/v1/auth/prelogin", headers, R"({"email":"nobody@acme.test"})",
                     "application/json");
}

TEST(TlsTest, ServesOnlyTlsWithACertificateOfTheAuthorityItWrote) {
  TempDir dir;
  const fs::path ca = dir.path / "ca.pem";
  RunningServer running(tls_options(ca));
  EXPECT_TRUE(running.server().tls());
  ASSERT_TRUE(fs::exists(ca));

  httplib::SSLClient trusting("127.0.0.1", running.port());
  trusting.set_ca_cert_path(ca.c_str());
  trusting.enable_server_certificate_verification(true);
  auto answer = prelogin(trusting);
  ASSERT_TRUE(answer) << httplib::to_string(answer.error());
  EXPECT_EQ(answer->status, 200);
  // The certificate names localhost too, and the name the console reaches TLS by; any port
  // (a proxy's) may front it.
  EXPECT_EQ(prelogin(trusting, "localhost:1234")->status, 200);
  EXPECT_EQ(prelogin(trusting, "quillet.localhost:1234")->status, 200);
  // An accepted name followed by more labels must fail, so comparing only the start of the header
  // would not do.
  EXPECT_EQ(prelogin(trusting, "quillet.localhost.evil.test")->status, 403);
  // The port is the right one here, so the refusal can only be due to the name.
  EXPECT_EQ(prelogin(trusting, "evil.test:" + std::to_string(running.port()))->status, 403);

  // Without the authority the certificate is refused; plain HTTP gets no answer at all.
  httplib::SSLClient doubting("127.0.0.1", running.port());
  doubting.enable_server_certificate_verification(true);
  doubting.set_ca_cert_path("/nonexistent");
  EXPECT_FALSE(prelogin(doubting));
  httplib::Client plain("127.0.0.1", running.port());
  // Bounds the wait in case the server leaves the connection open without answering.
  plain.set_read_timeout(2, 0);
  EXPECT_FALSE(plain.Get("/api/v1/auth/sso/config?email=a@acme.test"));
}

// The console's client trusts only its built-in roots (this build has no test authority):
// the dev server's certificate is refused, by every connection of the client.
TEST(TlsTest, TheConsoleRefusesACertificateOfAnAuthorityNotAmongItsRoots) {
  TempDir dir;
  RunningServer running(tls_options(dir.path / "ca.pem"));
  core::ApiClient api("quillet.localhost:" + std::to_string(running.port()));
  // The address was given without a scheme. Were the client to choose plain HTTP, the failures
  // below would say nothing about certificates.
  ASSERT_EQ(api.base().rfind("https://", 0), 0u);
  for (int i = 0; i < 2; ++i) {
    auto answer = api.get_public("/auth/sso/config?email=a@acme.test");
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().kind, core::ApiErrorKind::Network);
    // The message has to mention the certificate, so that some other network failure does not pass
    // for a refusal.
    EXPECT_NE(answer.error().message().find("certificate"), std::string::npos)
        << answer.error().message();
  }
}

TEST(TlsTest, EachStartMakesANewAuthority) {
  TempDir dir;
  std::string first;
  for (int i = 0; i < 2; ++i) {
    // The server is destroyed at the end of each round, so the second start writes to the same
    // path after the first has gone.
    RunningServer running(tls_options(dir.path / "ca.pem"));
    std::ifstream in(dir.path / "ca.pem");
    std::string pem((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(pem.rfind("-----BEGIN CERTIFICATE-----", 0), 0u);
    if (i == 0) {
      first = pem;
    } else {
      EXPECT_NE(pem, first);
    }
  }
}

TEST(TlsTest, RefusesACertificateFileItCannotWrite) {
  // The parent folder does not exist, so the write fails even for a user whom file permissions do
  // not stop.
  Options options = tls_options("/nonexistent/folder/ca.pem");
  auto opened = DevServer::open(std::move(options));
  ASSERT_FALSE(opened);
  EXPECT_NE(opened.error().find("/nonexistent/folder/ca.pem"), std::string::npos);
}

struct Proxy {
  pid_t pid = -1;
  FILE* out = nullptr;
  // Stays 0 when the script did not start or its first line has another form; tests check it
  // before connecting.
  int port = 0;
  Proxy(int target, int one_way_ms, int seconds) {
    const std::string script = std::string(QUILLET_SOURCE_DIR) + "/scripts/delay-proxy";
    Spawned spawned =
        spawn_with_output({"python3", script, "--target", std::to_string(target), "--one-way-ms",
                           std::to_string(one_way_ms), "--seconds", std::to_string(seconds)});
    pid = spawned.pid;
    out = spawned.out;
    char line[64] = {0};
    if (out && std::fgets(line, sizeof line, out)) {
      std::string text = line;
      if (text.rfind("127.0.0.1:", 0) == 0) port = std::stoi(text.substr(10));
    }
  }
  // Whether it ended by itself within `wait`.
  bool ends_within(std::chrono::milliseconds wait) {
    auto until = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < until) {
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        // The child is reaped now and its pid may be reused, so the destructor must not signal it.
        pid = -1;
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  ~Proxy() {
    // Also keeps -1 away from kill, where it would mean every process the user may signal.
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
    if (out) fclose(out);
  }
};

TEST(DelayProxyTest, CarriesTlsBothWaysLateByItsDelayAndStopsByItself) {
  TempDir dir;
  const fs::path ca = dir.path / "ca.pem";
  RunningServer running(tls_options(ca));
  Proxy proxy(running.port(), 40, 3);
  ASSERT_GT(proxy.port, 0);

  httplib::SSLClient client("127.0.0.1", proxy.port);
  client.set_ca_cert_path(ca.c_str());
  client.enable_server_certificate_verification(true);
  // Without keep-alive the second call would open a new connection, and the time measured would
  // include its handshakes.
  client.set_keep_alive(true);
  ASSERT_TRUE(prelogin(client));  // the connection and its handshake
  auto start = std::chrono::steady_clock::now();
  auto answer = prelogin(client);  // one round trip on the open connection
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  EXPECT_GE(took, std::chrono::milliseconds(80));  // 40 ms each way, never less
  client.stop();

  // The proxy was given 3 seconds to live, so 10 leaves room for a slow machine.
  EXPECT_TRUE(proxy.ends_within(std::chrono::seconds(10)));
}

}  // namespace
}  // namespace quillet::devserver::testing
