#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "quillet/core/server_address.hpp"

namespace quillet {
namespace {

namespace fs = std::filesystem;

const std::string kEmpty = "enter your server address, for example vault.example.com";
const std::string kNotAddress = "that doesn't look like a server address";
const std::string kScheme = "only http and https addresses are supported";
const std::string kPlainHttp = "plain http is only allowed to this machine; use https";

TEST(ServerAddress, CanonicalFormAndBaseUrl) {
  struct Case {
    const char* input;
    const char* canonical;
    const char* base;
  };
  for (const Case& c : {
           Case{"HTTPS://Vault.Corp.Test/", "vault.corp.test", "https://vault.corp.test"},
           Case{"http://LocalHost:8080/", "localhost:8080", "http://localhost:8080"},
           Case{"vault.corp.test/base/", "vault.corp.test/base", "https://vault.corp.test/base"},
           Case{"https://localhost:8443", "localhost:8443", "http://localhost:8443"},
           Case{"[::1]:8443", "[::1]:8443", "http://[::1]:8443"},
           // Blanks around it and several trailing slashes change nothing.
           Case{"  vault.corp.test/base///  ", "vault.corp.test/base",
                "https://vault.corp.test/base"},
           Case{"\t\xE2\x80\x83vault.corp.test\xC2\xA0\n", "vault.corp.test",
                "https://vault.corp.test"},
           Case{"HtTp://127.0.0.1:8787", "127.0.0.1:8787", "http://127.0.0.1:8787"},
           // A name under .localhost may resolve anywhere: it is an ordinary host.
           Case{"app.dev.localhost:3000/x", "app.dev.localhost:3000/x",
                "https://app.dev.localhost:3000/x"},
           Case{"localhost", "localhost", "http://localhost"},
           Case{"http://127.0.0.2:8787", "127.0.0.2:8787", "http://127.0.0.2:8787"},
           Case{"http://127.255.0.254/", "127.255.0.254", "http://127.255.0.254"},
           // What looks local before a user-info "@" is not the host a client connects to.
           Case{"localhost:80@vault.corp.test", "localhost:80@vault.corp.test",
                "https://localhost:80@vault.corp.test"},
           Case{"localhost.corp.test", "localhost.corp.test", "https://localhost.corp.test"},
           Case{"http://[::1]/", "[::1]", "http://[::1]"},
           // A "://" after the first slash is part of the path, not a scheme.
           Case{"vault.corp.test/go/https://x", "vault.corp.test/go/https://x",
                "https://vault.corp.test/go/https://x"},
       }) {
    SCOPED_TRACE(c.input);
    const auto canonical = core::canonical_server_address(c.input);
    ASSERT_TRUE(canonical.has_value()) << canonical.error();
    EXPECT_EQ(*canonical, c.canonical);
    EXPECT_EQ(core::base_url(*canonical), c.base);
  }
}

TEST(ServerAddress, Refusals) {
  const std::pair<std::string, std::string> cases[] = {
      {"", kEmpty},
      {"   ", kEmpty},
      {"\t\n\xE3\x80\x80", kEmpty},
      {"ftp://vault.corp.test", kScheme},
      {"FTP://vault.corp.test", kScheme},
      {"://vault.corp.test", kScheme},
      {"file:///etc/passwd", kScheme},
      {"https://", kNotAddress},
      {"http:////", kNotAddress},
      {"/", kNotAddress},
      {"vault corp.test", kNotAddress},
      {"vault.corp.test/a b", kNotAddress},
      {"vault\xC2\xA0"
       "corp.test",
       kNotAddress},
      {"vault\xE2\x80\xA8"
       "corp.test",
       kNotAddress},
      {"https:// vault.corp.test", kNotAddress},
      {":8443", kNotAddress},
      {"http://:8443/x", kNotAddress},
      {"/path/only", kNotAddress},
      {"https://http://vault.corp.test/", kNotAddress},
      {"http://https://vault.corp.test", kNotAddress},
      {"vault.corp.test:/x", kNotAddress},
      // Control characters, which would otherwise let a later "://" pass for a scheme.
      {std::string("https://http:\0\0vault/HTTPS://x", 30), kNotAddress},
      {"vault.corp.test/a\x01b", kNotAddress},
      {"vault.corp.test\x7f", kNotAddress},
      // Plain http leaves this machine only for literal loopback addresses and localhost.
      {"http://vault.corp.test", kPlainHttp},
      {"HTTP://Vault.Corp.Test/Sub/Path", kPlainHttp},
      {"http://dev.localhost", kPlainHttp},
      {"http://localhost.corp.test", kPlainHttp},
      {"http://mylocalhost:8080", kPlainHttp},
      {"http://localhost:80@vault.corp.test", kPlainHttp},
      {"http://localhost:8080#@vault.corp.test/", kPlainHttp},
      {"http://[::1]:80@vault.corp.test", kPlainHttp},
      {"http://127.0.0.1.vault.corp.test", kPlainHttp},
      {"http://128.0.0.1", kPlainHttp},
      {"http://127.0.0.256", kPlainHttp},
      {"http://0177.0.0.1", kPlainHttp},
      {"http://127.1", kPlainHttp},
      {"http://[::2]:8443", kPlainHttp},
      {"http://0.0.0.0:8787", kPlainHttp},
  };
  for (const auto& [input, message] : cases) {
    SCOPED_TRACE(input);
    const auto r = core::canonical_server_address(input);
    ASSERT_FALSE(r.has_value()) << *r;
    EXPECT_EQ(r.error(), message);
  }
}

TEST(ServerAddress, LocalHosts) {
  for (const char* host : {"localhost", "localhost:8080", "127.0.0.1", "127.0.0.1:1", "127.0.0.2",
                           "127.255.255.255:65535", "[::1]", "[::1]:8443"}) {
    EXPECT_TRUE(core::is_local_host(host)) << host;
  }
  for (const char* host : {"vault.corp.test",
                           "localhost.corp.test",
                           "[::2]:1",
                           "mylocalhost",
                           "",
                           "[::1",
                           "0.0.0.0",
                           "a.localhost",
                           "a.b.localhost:99",
                           "localhost:80@vault.corp.test",
                           "localhost:8a",
                           "[::1]x",
                           "[::1]:80@x",
                           "127.0.0",
                           "127.0.0.1.2",
                           "127.0.0.01",
                           "127.0.0.256",
                           "127..0.1",
                           "0177.0.0.1",
                           "126.0.0.1",
                           "127.0.0.1:"}) {
    EXPECT_FALSE(core::is_local_host(host)) << host;
  }
}

TEST(ServerAddress, BaseUrlKeepsAnExplicitScheme) {
  EXPECT_EQ(core::base_url("https://vault.corp.test/"), "https://vault.corp.test");
  EXPECT_EQ(core::base_url("http://vault.corp.test//"), "http://vault.corp.test");
  EXPECT_EQ(core::base_url("localhost:8080/"), "http://localhost:8080");
}

// Points the data folder at a fresh temporary directory for one test.
class RememberedServer : public testing::Test {
 protected:
  void SetUp() override {
    root_ =
        fs::temp_directory_path() / ("quillet-core-test-" + std::to_string(::getpid()) + "-" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "home");
    save("HOME", home_);
    save("XDG_DATA_HOME", xdg_);
    ::setenv("HOME", (root_ / "home").c_str(), 1);
    ::unsetenv("XDG_DATA_HOME");
  }
  void TearDown() override {
    restore("HOME", home_);
    restore("XDG_DATA_HOME", xdg_);
    std::error_code ec;
    fs::permissions(root_ / "home", fs::perms::owner_all, ec);
    fs::remove_all(root_, ec);
  }
  fs::path default_folder() const {
    return root_ / "home" / ".local" / "share" / "com.norvane.quillet-admin";
  }
  void write_raw(const std::string& content) {
    fs::create_directories(default_folder());
    std::ofstream(default_folder() / "last-server", std::ios::binary) << content;
  }
  static std::string read_raw(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  fs::path root_;

 private:
  static void save(const char* name, std::optional<std::string>& slot) {
    const char* v = std::getenv(name);
    if (v != nullptr) slot = v;
  }
  static void restore(const char* name, const std::optional<std::string>& slot) {
    if (slot) {
      ::setenv(name, slot->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  std::optional<std::string> home_;
  std::optional<std::string> xdg_;
};

TEST_F(RememberedServer, WriteThenReadUnderHome) {
  EXPECT_EQ(core::read_remembered_server(), std::nullopt);
  EXPECT_TRUE(fs::is_directory(default_folder()));  // made on the first read
  core::write_remembered_server("http://vault.corp.test/Sub");
  EXPECT_EQ(read_raw(default_folder() / "last-server"), "http://vault.corp.test/Sub");
  EXPECT_EQ(core::read_remembered_server(), "http://vault.corp.test/Sub");
  core::write_remembered_server("localhost:8787");  // replaces, shorter
  EXPECT_EQ(read_raw(default_folder() / "last-server"), "localhost:8787");
}

mode_t mode_of(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 07777;
}

// Owner-only whatever the mask, also for a folder made earlier with the mask's mode.
TEST_F(RememberedServer, FolderAndFileAreOwnerOnly) {
  for (bool made_before : {false, true}) {
    SCOPED_TRACE(made_before ? "folder made before" : "new folder");
    fs::remove_all(root_ / "home" / ".local");
    if (made_before) {
      fs::create_directories(default_folder());
      fs::permissions(default_folder(), fs::perms::owner_all | fs::perms::group_read |
                                            fs::perms::group_exec | fs::perms::others_read |
                                            fs::perms::others_exec);
    }
    const mode_t old = ::umask(0);
    core::write_remembered_server("vault.corp.test");
    ::umask(old);
    EXPECT_EQ(mode_of(default_folder()), 0700u);
    EXPECT_EQ(mode_of(default_folder() / "last-server"), 0600u);
    if (!made_before) {
      EXPECT_EQ(mode_of(default_folder().parent_path()), 0777u);  // the parents as the mask says
    }
    EXPECT_EQ(core::read_remembered_server(), "vault.corp.test");
  }
}

// The file is replaced whole, never written through a link, and no temporary file is left.
TEST_F(RememberedServer, ReplacesTheFileNeverFollowingALink) {
  fs::create_directories(default_folder());
  const fs::path elsewhere = root_ / "elsewhere";
  std::ofstream(elsewhere) << "untouched";
  fs::create_symlink(elsewhere, default_folder() / "last-server");
  EXPECT_EQ(core::read_remembered_server(), std::nullopt);  // not read through it either

  core::write_remembered_server("vault.corp.test");
  EXPECT_EQ(read_raw(elsewhere), "untouched");
  EXPECT_FALSE(fs::is_symlink(default_folder() / "last-server"));
  EXPECT_EQ(read_raw(default_folder() / "last-server"), "vault.corp.test");
  EXPECT_EQ(mode_of(default_folder() / "last-server"), 0600u);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(default_folder())) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"last-server"});
}

TEST_F(RememberedServer, XdgDataHomeWinsWhenSetAndAbsolute) {
  ::setenv("XDG_DATA_HOME", (root_ / "xdg").c_str(), 1);
  core::write_remembered_server("vault.corp.test");
  EXPECT_EQ(read_raw(root_ / "xdg" / "com.norvane.quillet-admin" / "last-server"),
            "vault.corp.test");
  EXPECT_FALSE(fs::exists(default_folder()));
  ::setenv("XDG_DATA_HOME", "", 1);  // empty: back to HOME
  EXPECT_EQ(core::data_folder(), default_folder());
  ::setenv("XDG_DATA_HOME", "relative/dir", 1);  // relative: ignored
  EXPECT_EQ(core::data_folder(), default_folder());
}

TEST_F(RememberedServer, ContentIsTrimmedAndChecked) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"vault.corp.test\n", "vault.corp.test"},
      {"  vault.corp.test \r\n", "vault.corp.test"},
      {"\xC2\xA0vault.corp.test\xE2\x80\x83", "vault.corp.test"},
      {"", std::nullopt},
      {"  \n\t ", std::nullopt},
      {"vault\xFF.corp.test", std::nullopt},               // not UTF-8
      {"vault\xC0\xAE.corp.test", std::nullopt},           // overlong form
      {"not an address at all", "not an address at all"},  // not validated again
  };
  for (const auto& [content, expected] : cases) {
    SCOPED_TRACE(content);
    write_raw(content);
    EXPECT_EQ(core::read_remembered_server(), expected);
  }
}

TEST_F(RememberedServer, FailuresAreSilent) {
  // A folder where the file should be: nothing readable, nothing written.
  fs::create_directories(default_folder() / "last-server");
  EXPECT_EQ(core::read_remembered_server(), std::nullopt);
  core::write_remembered_server("vault.corp.test");
  EXPECT_TRUE(fs::is_directory(default_folder() / "last-server"));
  EXPECT_EQ(std::distance(fs::directory_iterator(default_folder()), fs::directory_iterator()), 1);

  // No home at all.
  ::unsetenv("HOME");
  EXPECT_EQ(core::data_folder(), std::nullopt);
  EXPECT_EQ(core::read_remembered_server(), std::nullopt);
  core::write_remembered_server("vault.corp.test");
  ::setenv("HOME", "", 1);
  EXPECT_EQ(core::data_folder(), std::nullopt);

  // The data folder cannot be made: a file stands in its way.
  ::setenv("HOME", (root_ / "blocked").c_str(), 1);
  std::ofstream(root_ / "blocked") << "x";
  EXPECT_EQ(core::data_folder(), std::nullopt);
  EXPECT_EQ(core::read_remembered_server(), std::nullopt);
  core::write_remembered_server("vault.corp.test");
}

}  // namespace
}  // namespace quillet
