// After a sign-in, no copy of the password-derived keys or of the vault key may be left
// anywhere in the process; after a lock or sign-out, none of the sharing private key either
// (and after an unlock, again only the sharing private key). The
// test reads its own memory through /proc/self/mem.
#include <argon2.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <future>
#include <sstream>

#include "quillet/backend/admin_commands.hpp"
#include "quillet/backend/argument_reader.hpp"
#include "quillet/backend/console_lock.hpp"
#include "quillet/backend/executor.hpp"
#include "quillet/backend/key_commands.hpp"
#include "quillet/core/base64.hpp"
#include "support/fake_vault_server.hpp"

namespace quillet::keys_test {
namespace {

using core::Json;

// The test's own copies of the secrets, in a mapping the scan leaves out.
struct Needles {
  uint8_t master[32];
  uint8_t prk[32];
  uint8_t enc[32];
  uint8_t auth[32];
  uint8_t vault[32];
  uint8_t private_key[32];
};

constexpr size_t kChunk = size_t{1} << 20;

class PrivatePages {
 public:
  explicit PrivatePages(size_t size) : size_(size) {
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::runtime_error("mmap failed");
    data_ = static_cast<uint8_t*>(p);
  }
  ~PrivatePages() {
    sodium_memzero(data_, size_);
    ::munmap(data_, size_);
  }
  PrivatePages(const PrivatePages&) = delete;
  PrivatePages& operator=(const PrivatePages&) = delete;
  uint8_t* data() const { return data_; }
  uintptr_t begin() const { return reinterpret_cast<uintptr_t>(data_); }
  uintptr_t end() const { return begin() + size_; }

 private:
  uint8_t* data_;
  size_t size_;
};

struct Hit {
  std::string needle;
  uintptr_t address;
  std::string mapping;
};

// What to look for: `size` bytes at `bytes`, named in a hit.
struct Needle {
  std::string name;
  const uint8_t* bytes;
  size_t size;
};

// A 32-byte key is looked for by its last 24 bytes: a freed block may have its first bytes
// reused by the allocator (the sanitizer keeps its bookkeeping there), and 24 random bytes
// never match by chance.
constexpr size_t kSkip = 8;
constexpr size_t kTail = 32 - kSkip;
Needle key_needle(std::string name, const uint8_t* key) {
  return {std::move(name), key + kSkip, kTail};
}

// Every place outside `excluded` where one of the needles occurs (none longer than kTail).
std::vector<Hit> scan(const std::vector<Needle>& needles,
                      const std::vector<const PrivatePages*>& excluded,
                      const PrivatePages& buffer) {
  std::vector<Hit> hits;
  std::ifstream maps("/proc/self/maps");
  const int mem = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
  if (mem < 0) throw std::runtime_error("cannot open /proc/self/mem");
  std::string line;
  while (std::getline(maps, line)) {
    std::istringstream fields(line);
    std::string range, perms, offset, device, inode, path;
    fields >> range >> perms >> offset >> device >> inode;
    std::getline(fields, path);
    if (perms.empty() || perms[0] != 'r') continue;
    const size_t dash = range.find('-');
    const uintptr_t start = std::stoull(range.substr(0, dash), nullptr, 16);
    const uintptr_t end = std::stoull(range.substr(dash + 1), nullptr, 16);
    // Sanitizer shadow reservations are terabytes of nothing.
    if (end - start > (uintptr_t{1} << 30)) continue;
    bool skip = false;
    for (const PrivatePages* pages : excluded) {
      if (start < pages->end() && pages->begin() < end) skip = true;
    }
    if (skip) continue;
    // Consecutive chunks overlap so that no key is split unseen.
    for (uintptr_t at = start; at < end;) {
      const size_t want = std::min<uintptr_t>(kChunk, end - at);
      const ssize_t got = ::pread(mem, buffer.data(), want, static_cast<off_t>(at));
      if (got <= 0) break;  // unreadable (a guard page, vvar): nothing to look at
      for (const Needle& needle : needles) {
        const uint8_t* from = buffer.data();
        const uint8_t* last = buffer.data() + got;
        while (from < last) {
          const void* found =
              ::memmem(from, static_cast<size_t>(last - from), needle.bytes, needle.size);
          if (found == nullptr) break;
          const auto* f = static_cast<const uint8_t*>(found);
          hits.push_back({needle.name, at + static_cast<uintptr_t>(f - buffer.data()), path});
          from = f + 1;
        }
      }
      if (static_cast<size_t>(got) < want) break;
      at += static_cast<uintptr_t>(got) > kTail && at + static_cast<uintptr_t>(got) < end
                ? static_cast<uintptr_t>(got) - kTail
                : static_cast<uintptr_t>(got);
    }
  }
  ::close(mem);
  sodium_memzero(buffer.data(), kChunk);
  return hits;
}

std::string describe(const std::vector<Hit>& hits) {
  std::ostringstream out;
  for (const Hit& h : hits)
    out << h.needle << " at 0x" << std::hex << h.address << std::dec << " in" << h.mapping << "\n";
  return out.str();
}

void hmac_sha256(const uint8_t* key, const uint8_t* message, size_t message_size,
                 const uint8_t* tail, size_t tail_size, uint8_t* out) {
  crypto_auth_hmacsha256_state state;
  crypto_auth_hmacsha256_init(&state, key, 32);
  crypto_auth_hmacsha256_update(&state, message, message_size);
  if (tail_size != 0) crypto_auth_hmacsha256_update(&state, tail, tail_size);
  crypto_auth_hmacsha256_final(&state, out);
  sodium_memzero(&state, sizeof state);
}

core::Bytes envelope(const uint8_t* key, std::string_view label, const uint8_t* plaintext) {
  core::Bytes out(24 + 32 + 16);
  randombytes_buf(out.data(), 24);
  unsigned long long written = 0;
  crypto_aead_xchacha20poly1305_ietf_encrypt(out.data() + 24, &written, plaintext, 32,
                                             reinterpret_cast<const uint8_t*>(label.data()),
                                             label.size(), nullptr, out.data(), key);
  return out;
}

TEST(MemoryScan, NoKeyOutlivesSignInOrSignOut) {
  ASSERT_EQ(sodium_init() >= 0, true);
  char data_dir[] = "/tmp/quillet-memscan-XXXXXX";
  ASSERT_NE(::mkdtemp(data_dir), nullptr);
  ::setenv("XDG_DATA_HOME", data_dir, 1);

  PrivatePages secrets(4096);
  PrivatePages buffer(kChunk);
  auto* n = reinterpret_cast<Needles*>(secrets.data());

  // Known inputs, and every key computed here independently of the product's code.
  const std::string password_text = "memory scan password";
  const core::KdfParams params{19456, 2, 2};
  const core::Bytes salt = core::random_bytes(16);
  ASSERT_EQ(argon2id_hash_raw(params.iterations, params.memory_kib, params.parallelism,
                              password_text.data(), password_text.size(), salt.data(), salt.size(),
                              n->master, 32),
            ARGON2_OK);
  const uint8_t zero_salt[32] = {};
  const uint8_t one = 1;
  hmac_sha256(zero_salt, n->master, 32, nullptr, 0, n->prk);
  hmac_sha256(n->prk, reinterpret_cast<const uint8_t*>("quillet/enc"), 11, &one, 1, n->enc);
  hmac_sha256(n->prk, reinterpret_cast<const uint8_t*>("quillet/auth"), 12, &one, 1, n->auth);
  randombytes_buf(n->vault, 32);
  randombytes_buf(n->private_key, 32);
  // Make the clamped form of the scalar differ from the stored bytes.
  n->private_key[0] |= 0x07;
  n->private_key[31] |= 0x80;
  core::Bytes public_key(32);
  crypto_scalarmult_base(public_key.data(), n->private_key);

  testing::FakeVaultServer server;
  const Json kdf{{"algorithm", "argon2id"},
                 {"memoryKiB", params.memory_kib},
                 {"iterations", params.iterations},
                 {"parallelism", params.parallelism},
                 {"salt", core::base64_encode(salt)}};
  server.on("POST", "/auth/prelogin", 200, Json{{"kdf", kdf}}.dump());
  server.on("POST", "/auth/login", 200,
            Json{{"userId", "u1"},
                 {"email", "admin@acme.test"},
                 {"accessToken", "a1"},
                 {"refreshToken", "r1"},
                 {"wrappedVaultKey",
                  core::base64_encode(envelope(n->enc, "quillet/vault-key", n->vault))}}
                .dump());
  server.on("GET", "/me", 200,
            Json{{"userId", "u1"},
                 {"email", "admin@acme.test"},
                 {"isAdmin", true},
                 {"publicKey", core::base64_encode(public_key)},
                 {"encPrivateKey",
                  core::base64_encode(envelope(n->vault, "quillet/private-key", n->private_key))}}
                .dump());

  backend::AdminState state;
  {
    std::string password = password_text;
    auto result = backend::admin_login(state, server.address(), "admin@acme.test", password);
    ASSERT_TRUE(result.has_value()) << result.error();
  }
  const auto login_body = core::parse_json_plain(server.requests().at(1).body);
  ASSERT_TRUE(login_body.has_value());
  const std::string sent_auth_key = (*login_body)["authKey"];
  ASSERT_EQ(sent_auth_key, core::base64_encode(std::span<const uint8_t>(n->auth, 32)));

  const std::vector<const PrivatePages*> excluded = {&secrets, &buffer};
  const auto signed_in =
      scan({key_needle("master key", n->master), key_needle("encryption key", n->enc),
            key_needle("authentication key", n->auth), key_needle("vault key", n->vault),
            key_needle("sharing private key", n->private_key)},
           excluded, buffer);
  size_t private_key_copies = 0;
  std::vector<Hit> leaks;
  for (const Hit& hit : signed_in) {
    if (hit.needle == "sharing private key") {
      ++private_key_copies;
    } else {
      leaks.push_back(hit);
    }
  }
  EXPECT_TRUE(leaks.empty()) << describe(leaks);
  // The session holds exactly one copy, which also shows that the scan sees the heap.
  EXPECT_EQ(private_key_copies, 1u) << describe(signed_in);

  // Locked: no key at all. Unlocked again: the sharing key once more, and nothing of what
  // opening it took from the password.
  const auto every_key = [&] {
    return scan({key_needle("master key", n->master), key_needle("encryption key", n->enc),
                 key_needle("authentication key", n->auth), key_needle("vault key", n->vault),
                 key_needle("sharing private key", n->private_key)},
                excluded, buffer);
  };
  ASSERT_TRUE(backend::lock_console(state).has_value());
  const auto locked = every_key();
  EXPECT_TRUE(locked.empty()) << describe(locked);
  {
    std::string password = password_text;
    auto unlocked = backend::unlock_console(state, password);
    ASSERT_TRUE(unlocked.has_value()) << unlocked.error();
  }
  const auto unlocked = every_key();
  ASSERT_EQ(unlocked.size(), 1u) << describe(unlocked);
  EXPECT_EQ(unlocked[0].needle, "sharing private key");
  ASSERT_TRUE(backend::lock_console(state).has_value());
  const auto locked_again = every_key();
  EXPECT_TRUE(locked_again.empty()) << describe(locked_again);

  auto status = backend::admin_logout(state);
  ASSERT_TRUE(status.has_value());
  const auto signed_out =
      scan({key_needle("sharing private key", n->private_key)}, excluded, buffer);
  EXPECT_TRUE(signed_out.empty()) << describe(signed_out);

  std::error_code ignored;
  std::filesystem::remove_all(data_dir, ignored);
}

// A sign-in call as the bridges pass it on: its text read by the call reader, its arguments
// by the command table, on the executor's worker. The password is made here, in pages the
// scan leaves out, and never held in a string of the test's own; the server then refuses the
// sign-in, after the password has gone through every reader and the key derivation.
TEST(MemoryScan, NoPasswordOutlivesASignInCall) {
  ASSERT_EQ(sodium_init() >= 0, true);
  // 12 characters fit a string's inline buffer, where a move leaves all but the first behind.
  for (const size_t length : {size_t{12}, size_t{25}}) {
    SCOPED_TRACE(length);
    PrivatePages secrets(4096);
    PrivatePages buffer(kChunk);
    auto* password = reinterpret_cast<char*>(secrets.data());
    for (size_t i = 0; i < length; ++i) {
      password[i] = static_cast<char>('A' + randombytes_uniform(26));
    }

    testing::FakeVaultServer server;
    const Json kdf{{"algorithm", "argon2id"},
                   {"memoryKiB", 19456},
                   {"iterations", 2},
                   {"parallelism", 1},
                   {"salt", core::base64_encode(core::random_bytes(16))}};
    server.on("POST", "/auth/prelogin", 200, Json{{"kdf", kdf}}.dump());
    server.on("POST", "/auth/login", 401, R"({"error":"invalid credentials"})");

    const std::string head = Json{{"serverUrl", server.address()}, {"email", "a@acme.test"}}.dump();
    char* text = password + 64;
    size_t size = 0;
    const auto put = [&](const char* bytes, size_t count) {
      std::memcpy(text + size, bytes, count);
      size += count;
    };
    put(head.data(), head.size() - 1);  // without the closing brace
    put(R"(,"masterPassword":")", 19);
    put(password, length);
    put("\"}", 2);
    auto args = backend::parse_arguments(std::span<char>(text, size));
    ASSERT_TRUE(args.has_value()) << args.error();

    backend::AdminState state;
    {
      backend::Executor executor(state, 1);
      std::promise<backend::CommandResult> done;
      executor.invoke("admin_login", std::move(*args), [&done](backend::CommandResult result) {
        done.set_value(std::move(result));
      });
      const backend::CommandResult result = done.get_future().get();
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), "invalid email or master password");
    }
    ASSERT_EQ(server.request_count(), 2u);

    // All but the first character: a moved-from string overwrites only that one.
    const auto hits =
        scan({{"password", reinterpret_cast<const uint8_t*>(password) + 1, length - 1}},
             {&secrets, &buffer}, buffer);
    EXPECT_TRUE(hits.empty()) << describe(hits);
  }
}

}  // namespace
}  // namespace quillet::keys_test
