// What the dev server leaves on disk and on the network: an owner-only store and fixture
// file, and a port no other socket can share.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "harness.hpp"

namespace quillet::devserver::testing {
namespace {

namespace fs = std::filesystem;

mode_t mode_of(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 07777;
}

class ScratchFolder {
 public:
  ScratchFolder() {
    char name[] = "/tmp/quillet-devserver-files-XXXXXX";
    if (mkdtemp(name)) path_ = name;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The store holds the key protecting stored single sign-on client secrets.
TEST(FilesTest, TheStoreIsOwnerOnly) {
  struct Case {
    const char* what;
    bool existing;  // a store file made before with the mask's mode
  };
  for (const Case& c : {Case{"new store", false}, Case{"existing store", true}}) {
    SCOPED_TRACE(c.what);
    ScratchFolder folder;
    const fs::path store = folder.path() / "vault.db";
    const mode_t old = ::umask(0);
    if (c.existing) {
      Options options;
      options.seed = "empty";
      options.db_path = store.string();
      RunningServer first(options);
      fs::permissions(store, fs::perms::owner_read | fs::perms::owner_write |
                                 fs::perms::group_read | fs::perms::others_read);
    }
    {
      Options options;
      options.seed = "empty";
      options.db_path = store.string();
      RunningServer server(options);
      for (const auto& name : names_in(folder.path())) {
        EXPECT_EQ(mode_of(folder.path() / name), 0600u) << name;
      }
    }
    ::umask(old);
    EXPECT_EQ(mode_of(store), 0600u);
  }
}

TEST(FilesTest, AStoreBehindALinkIsRefused) {
  ScratchFolder folder;
  const fs::path target = folder.path() / "elsewhere.db";
  fs::create_symlink(target, folder.path() / "vault.db");
  Options options;
  options.seed = "empty";
  options.db_path = (folder.path() / "vault.db").string();
  auto opened = DevServer::open(options);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().rfind("cannot open store " + options.db_path + ": ", 0), 0u)
      << opened.error();
  EXPECT_FALSE(fs::exists(target));
}

// The fixture file holds made-up private keys: written to a new file of our own, renamed over
// whatever was there (a link included, which is replaced and not followed).
TEST(FilesTest, TheFixtureFileIsOwnerOnlyAndReplacedWhole) {
  ScratchFolder folder;
  const fs::path fixtures = folder.path() / "fixtures.json";
  const fs::path elsewhere = folder.path() / "elsewhere";
  std::ofstream(elsewhere) << "untouched";
  fs::create_symlink(elsewhere, fixtures);
  // A stale temporary file of an older run, even a link, is left alone.
  fs::create_symlink(elsewhere, folder.path() / "fixtures.json.tmp");

  Options options;
  options.seed = "empty";
  auto opened = DevServer::open(options);
  ASSERT_TRUE(opened) << opened.error();
  const mode_t old = ::umask(0);
  auto written = (*opened)->write_fixtures(fixtures.string());
  ::umask(old);
  ASSERT_TRUE(written) << written.error();
  EXPECT_FALSE(fs::is_symlink(fixtures));
  EXPECT_EQ(mode_of(fixtures), 0600u);
  std::ifstream in(fixtures);
  Json fixture = Json::parse(in, nullptr, false);
  // Even the empty seed has its administrator, whose key the memory scans look for.
  EXPECT_EQ(fixture["admin"]["email"], "admin@acme.test");
  fixture.erase("admin");
  EXPECT_EQ(
      fixture,
      (Json{{"users", Json::array()}, {"devices", Json::array()}, {"folders", Json::array()}}));
  std::ifstream old_target(elsewhere);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(old_target), {}), "untouched");
  EXPECT_EQ(names_in(folder.path()),
            (std::vector<std::string>{"elsewhere", "fixtures.json", "fixtures.json.tmp"}));

  auto nowhere = (*opened)->write_fixtures((folder.path() / "missing" / "f.json").string());
  ASSERT_FALSE(nowhere);
  EXPECT_EQ(nowhere.error(),
            "cannot write fixture file " + (folder.path() / "missing" / "f.json").string());
}

// Without SO_REUSEPORT on its socket no other socket can bind its port, with or without it.
TEST(FilesTest, NoOtherSocketBindsItsPort) {
  Options options;
  options.seed = "empty";
  RunningServer server(options);
  for (int option : {SO_REUSEPORT, SO_REUSEADDR}) {
    int sock = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    int yes = 1;
    ASSERT_EQ(setsockopt(sock, SOL_SOCKET, option, &yes, sizeof yes), 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(static_cast<uint16_t>(server.port()));
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int bound = ::bind(sock, reinterpret_cast<sockaddr*>(&at), sizeof at);
    int error = errno;
    close(sock);
    EXPECT_EQ(bound, -1) << "option " << option;
    EXPECT_EQ(error, EADDRINUSE) << "option " << option;
  }
}

}  // namespace
}  // namespace quillet::devserver::testing
