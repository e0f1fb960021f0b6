// The store survives the program being killed: a burst of writes from several clients, a
// SIGKILL in the middle of it, a restart on the same file, and every write that was answered
// is there, in a database that passes its integrity check.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "harness.hpp"
#include "spawned.hpp"

namespace quillet::devserver::testing {
namespace {

namespace fs = std::filesystem;

// The program on a store file, with its first output line (its address) read.
class Program {
 public:
  explicit Program(const fs::path& db) {
    Spawned spawned =
        spawn_with_output({QUILLET_DEVSERVER_BIN, "--port", "0", "--db", db.string()});
    pid_ = spawned.pid;
    out_ = spawned.out;
    char line[256];
    if (out_ && std::fgets(line, sizeof line, out_)) {
      std::string text = line;
      size_t colon = text.rfind(':');
      if (text.rfind("http://127.0.0.1:", 0) == 0) port_ = std::stoi(text.substr(colon + 1));
    }
  }
  ~Program() {
    if (pid_ > 0) finish(SIGTERM);
    if (out_) fclose(out_);
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  int port() const { return port_; }
  // Sends the signal and reaps the process; its wait status.
  int finish(int signal) {
    int status = 0;
    kill(pid_, signal);
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }

 private:
  pid_t pid_ = -1;
  FILE* out_ = nullptr;
  int port_ = 0;
};

struct Store {
  fs::path folder;
  fs::path db;
  Store() {
    folder = fs::temp_directory_path() / ("quillet-crash-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    db = folder / "store.db";
  }
  ~Store() { fs::remove_all(folder); }
};

// Seeds the store in-process and hands out a session of the root administrator, which the
// store keeps across restarts.
std::string seed_and_sign_in(const fs::path& db) {
  Options options;
  options.db_path = db.string();
  auto opened = DevServer::open(options);
  if (!opened) return {};
  App& app = (*opened)->app();
  std::lock_guard lock(app.mutex);
  auto admin = app.db.text("SELECT id FROM users WHERE email = 'admin@acme.test'");
  return admin ? issue_tokens(app, *admin).access_token : std::string();
}

TEST(CrashSafety, EveryAnsweredWriteSurvivesASigkillMidBurst) {
  Store store;
  const std::string token = seed_and_sign_in(store.db);
  ASSERT_FALSE(token.empty());

  std::vector<std::string> answered;
  std::mutex answered_mutex;
  std::atomic<bool> server_gone{false};
  {
    Program program(store.db);
    ASSERT_GT(program.port(), 0);
    std::vector<std::thread> writers;
    for (int w = 0; w < 4; ++w) {
      writers.emplace_back([&, w] {
        httplib::Client client("127.0.0.1", program.port());
        httplib::Headers headers{{"Authorization", "Bearer " + token}};
        for (int i = 0; i < 2000 && !server_gone; ++i) {
          std::string body =
              Json{{"name", "Burst " + std::to_string(w) + "-" + std::to_string(i)}}.dump();
          auto r = client.Post("/api/v1/admin/tenants", headers, body, "application/json");
          if (!r) break;  // the server was killed
          if (r->status != 201) {
            ADD_FAILURE() << r->status << " " << r->body;
            break;
          }
          std::lock_guard lock(answered_mutex);
          answered.push_back(Json::parse(r->body).at("id").get<std::string>());
        }
      });
    }
    // Kill once the burst is well under way, with writes still in flight.
    for (int spins = 0; spins < 6000; ++spins) {
      {
        std::lock_guard lock(answered_mutex);
        if (answered.size() >= 120) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    int status = program.finish(SIGKILL);
    server_gone = true;
    for (auto& t : writers) t.join();
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
  }
  ASSERT_GE(answered.size(), 120u);

  // The program starts again on the same file and lists every answered write.
  {
    Program program(store.db);
    ASSERT_GT(program.port(), 0);
    httplib::Client client("127.0.0.1", program.port());
    auto r = client.Get("/api/v1/admin/tenants", {{"Authorization", "Bearer " + token}});
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200);
    for (const auto& id : answered) EXPECT_NE(r->body.find(id), std::string::npos) << id;
    EXPECT_EQ(program.finish(SIGTERM), 0);
  }

  // And the file itself is sound, still in write-ahead-log mode.
  Db db(store.db.string());
  EXPECT_EQ(db.text("PRAGMA integrity_check"), "ok");
  EXPECT_EQ(db.text("PRAGMA journal_mode"), "wal");
  for (const auto& id : answered) {
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM tenants WHERE id = ?1", id), 1) << id;
  }
}

// A fresh store is opened in write-ahead-log mode with full syncs on every commit.
TEST(CrashSafety, StoreFileUsesTheWriteAheadLogWithFullSync) {
  Store store;
  Options options;
  options.db_path = store.db.string();
  options.seed = "empty";
  auto opened = DevServer::open(options);
  ASSERT_TRUE(opened) << opened.error();
  App& app = (*opened)->app();
  std::lock_guard lock(app.mutex);
  EXPECT_EQ(app.db.text("PRAGMA journal_mode"), "wal");
  // 2 is FULL.
  EXPECT_EQ(app.db.count("PRAGMA synchronous"), 2);
}

}  // namespace
}  // namespace quillet::devserver::testing
