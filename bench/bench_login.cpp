// Times a full master-password sign-in (prelogin, key derivation, login, account unlock)
// at the default key-derivation costs against a local fake server, and in the same run the
// key derivation alone. Prints both medians and their ratio; the goal is a sign-in within
// 1.15 times the derivation.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_account.hpp"
#include "bench_table.hpp"
#include "quillet/backend/key_commands.hpp"
#include "quillet/core/account_keys.hpp"
#include "quillet/core/base64.hpp"
#include "quillet/core/crypto.hpp"
#include "support/fake_vault_server.hpp"

namespace {

constexpr int kRounds = 7;

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

template <class Work>
double time_ms(Work&& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

}  // namespace

int main() {
  namespace core = quillet::core;
  using core::Json;

  // The remembered server goes to a scratch folder, not the user's.
  char scratch[] = "/tmp/quillet-bench-XXXXXX";
  if (::mkdtemp(scratch) == nullptr) return 1;
  ::setenv("XDG_DATA_HOME", scratch, 1);

  const std::string email = "admin@acme.test";
  const std::string password = "correct horse battery staple";
  core::WireKdf kdf;
  kdf.memory_kib = core::kDefaultKdfParams.memory_kib;
  kdf.iterations = core::kDefaultKdfParams.iterations;
  kdf.parallelism = core::kDefaultKdfParams.parallelism;
  kdf.salt = core::base64_encode(core::random_bytes(16));
  quillet::testing::FakeVaultServer server;
  quillet::bench::script_admin_sign_in(server, email, password, kdf);

  std::vector<double> sign_in;
  std::vector<double> derivation;
  quillet::backend::AdminState state;
  for (int i = 0; i < kRounds; ++i) {
    bool ok = true;
    sign_in.push_back(time_ms([&] {
      std::string typed = password;
      ok = quillet::backend::admin_login(state, server.address(), email, typed).has_value();
    }));
    derivation.push_back(time_ms([&] { ok = ok && core::derive_account_keys(password, kdf); }));
    if (!ok) {
      std::fprintf(stderr, "sign-in or derivation failed\n");
      return 1;
    }
  }
  state.session.reset();

  const double login_ms = median(sign_in);
  const double kdf_ms = median(derivation);
  std::printf("sign-in (65536 KiB, 3 passes, 4 lanes), median of %d: %.1f ms\n", kRounds, login_ms);
  std::printf("key derivation alone, median of %d:                %.1f ms\n", kRounds, kdf_ms);
  std::printf("ratio sign-in / derivation: %.3f (goal <= 1.15)\n", login_ms / kdf_ms);
  quillet::bench::record({"sign-in against its key derivation alone",
                          quillet::bench::format("%.1f ms", login_ms),
                          quillet::bench::format("key derivation %.1f ms", kdf_ms),
                          login_ms / kdf_ms, "<= 1.15x", login_ms / kdf_ms <= 1.15});
  std::error_code ignored;
  std::filesystem::remove_all(scratch, ignored);
  return 0;
}
