// Times one master-key derivation at the default costs (64 MiB, 3 passes, 4 lanes in
// parallel threads) against libsodium's Argon2id, which runs a single lane, with the same
// memory and passes: the per-core reference. Prints the medians and their ratio, and
// Debian's libargon2 (portable build) with the same four lanes for comparison.
#include <argon2.h>
#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>
#include <vector>

#include "quillet/core/account_keys.hpp"
#include "quillet/core/crypto.hpp"

namespace {

constexpr int kRounds = 5;

// The two times are kept apart because lanes running in parallel threads shorten the wall time but
// not the processor time, so cpu_ms can exceed wall_ms.
struct Timing {
  double wall_ms;
  double cpu_ms;  // all threads of the process
};

// Reads the clock of the whole process, since a per-thread clock would miss the work done in lane
// threads.
double cpu_now_ms() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// Sorts its own copy and takes the middle element, index 2 of five; the list must not be empty.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Runs the work kRounds times. The two medians are taken separately, so they may come from
// different rounds.
template <class Work>
Timing measure(Work&& work) {
  std::vector<double> wall;
  std::vector<double> cpu;
  for (int i = 0; i < kRounds; ++i) {
    const double cpu_start = cpu_now_ms();
    const auto start = std::chrono::steady_clock::now();
    work();
    const auto stop = std::chrono::steady_clock::now();
    cpu.push_back(cpu_now_ms() - cpu_start);
    wall.push_back(std::chrono::duration<double, std::milli>(stop - start).count());
  }
  return {median(wall), median(cpu)};
}

}  // namespace

int main() {
  using quillet::core::kDefaultKdfParams;
  // Must come before the other libsodium calls; a negative result means failure, while 1 only
  // means it was already initialised.
  if (sodium_init() < 0) return 1;
  const quillet::core::Bytes password = quillet::core::random_bytes(16);
  // crypto_pwhash reads exactly this many salt bytes, so the size is taken from libsodium and the
  // same salt serves all three measurements.
  const quillet::core::Bytes salt = quillet::core::random_bytes(crypto_pwhash_SALTBYTES);

  const Timing ours = measure([&] {
    auto key = quillet::core::derive_master_key(password, salt, kDefaultKdfParams);
    if (!key) std::abort();
  });
  // libsodium takes its memory limit in bytes, hence the factor 1024, widened to size_t first:
  // 65536 KiB becomes 67108864. A failed run aborts rather than being counted as a fast one.
  const Timing reference = measure([&] {
    unsigned char key[32];
    if (crypto_pwhash(key, sizeof key, reinterpret_cast<const char*>(password.data()),
                      password.size(), salt.data(), kDefaultKdfParams.iterations,
                      size_t{kDefaultKdfParams.memory_kib} * 1024,
                      crypto_pwhash_ALG_ARGON2ID13) != 0) {
      std::abort();
    }
    sodium_memzero(key, sizeof key);
  });

  // argon2id_hash_raw takes the memory in KiB, unconverted, and uses the parallelism value for
  // both lanes and threads.
  const Timing portable = measure([&] {
    unsigned char key[32];
    if (argon2id_hash_raw(kDefaultKdfParams.iterations, kDefaultKdfParams.memory_kib,
                          kDefaultKdfParams.parallelism, password.data(), password.size(),
                          salt.data(), salt.size(), key, sizeof key) != ARGON2_OK) {
      std::abort();
    }
    sodium_memzero(key, sizeof key);
  });

  std::printf("Argon2id %u KiB, %u passes, median of %d runs (%u hardware threads)\n",
              kDefaultKdfParams.memory_kib, kDefaultKdfParams.iterations, kRounds,
              std::thread::hardware_concurrency());
  std::printf("%-42s %10s %10s\n", "", "wall ms", "cpu ms");
  std::printf("derive_master_key, %u lanes in parallel   %10.1f %10.1f\n",
              kDefaultKdfParams.parallelism, ours.wall_ms, ours.cpu_ms);
  std::printf("libsodium crypto_pwhash, 1 lane           %10.1f %10.1f\n", reference.wall_ms,
              reference.cpu_ms);
  std::printf("libargon2, %u lanes (portable build)        %10.1f %10.1f\n",
              kDefaultKdfParams.parallelism, portable.wall_ms, portable.cpu_ms);
  // A ratio below 1 means derive_master_key took less. The wall column shows what the parallel
  // lanes gain, the cpu column what the work costs in total.
  std::printf("ratio (ours / libsodium)                  %10.2f %10.2f\n",
              ours.wall_ms / reference.wall_ms, ours.cpu_ms / reference.cpu_ms);
  return 0;
}
