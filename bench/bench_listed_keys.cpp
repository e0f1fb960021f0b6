// What pinning adds to each user list once every key is pinned: the answer's check alone
// against the same check reading the listed keys and looking each one up in the key store,
// in one run, with the programs' own allocator (every freed block wiped).
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_table.hpp"
#include "bench_user_list.hpp"
#include "quillet/backend/key_store.hpp"
#include "quillet/core/crypto.hpp"
#include "quillet/core/json_check.hpp"
#include "quillet/core/listed_keys.hpp"

namespace {

namespace core = quillet::core;
using quillet::backend::KeyStore;

// Compares two ways of handling the same generated user list: checking the JSON alone, and
// checking it while extracting the listed keys and looking up their pins. A key store in a scratch
// folder is filled before any timing, so the second measurement covers lookups and not first-time
// pinning. Both go through median_seconds, and the count of pins found must match before the ratio
// is reported.
constexpr int kUsers = 10000;
constexpr int kRounds = 31;

// Runs the step kRounds times and returns the middle of the sorted times, index 15 of 31, so a few
// slow rounds do not move the result.
template <class Step>
double median_seconds(Step step) {
  std::vector<double> times;
  for (int i = 0; i < kRounds; ++i) {
    const auto start = std::chrono::steady_clock::now();
    step();
    times.push_back(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main() {
  char scratch[] = "/tmp/quillet-bench-XXXXXX";
  if (::mkdtemp(scratch) == nullptr) return 1;
  const std::string users = quillet::bench::users_json(kUsers);

  auto opened = KeyStore::open_in(scratch, "https://vault.example.test");
  if (!opened) {
    std::fprintf(stderr, "bench_listed_keys: %s\n", opened.error().c_str());
    return 1;
  }
  KeyStore store = std::move(opened).value();
  std::string first = users;
  const auto listed = core::check_and_list_keys(first);
  // A short list would make the timed work smaller than the report claims, so the number of keys
  // has to equal kUsers.
  if (!listed || listed->size() != kUsers) {
    std::fprintf(stderr, "bench_listed_keys: the list's keys were not read\n");
    return 1;
  }
  // Pins each account under its user id, the same id the timed lookups pass to pin().
  for (const core::ListedKey& entry : *listed) {
    auto key = core::base64_decode(entry.public_key);
    if (!key) return 1;
    auto fingerprint = core::key_fingerprint(*key);
    if (!fingerprint) return 1;
    store.note_key(entry.user_id, *fingerprint, entry.email);
  }

  size_t found = 0;
  const double check_only = median_seconds([&] {
    // Both steps start from a fresh copy of the list, so the copy's cost is in both medians and
    // the ratio compares like with like.
    std::string text = users;
    if (!core::is_plain_json(text)) std::exit(1);
  });
  const double with_keys = median_seconds([&] {
    std::string text = users;
    auto keys = core::check_and_list_keys(text);
    if (!keys) std::exit(1);
    // Counting the hits gives the lookups a result that is used later, so they cannot be optimised
    // away.
    for (const core::ListedKey& entry : *keys) found += store.pin(entry.user_id) != nullptr;
  });
  // Every round must find every user: 10000 × 31 = 310000 hits. A smaller total means some lookups
  // missed.
  if (found != size_t{kUsers} * kRounds) {
    std::fprintf(stderr, "bench_listed_keys: pins missing\n");
    return 1;
  }

  std::printf("user list of %d users (%zu bytes), every key already pinned\n", kUsers,
              users.size());
  std::printf("  check alone: median %.2f ms\n", check_only * 1e3);
  std::printf("  check, keys read and looked up: median %.2f ms\n", with_keys * 1e3);
  // For example, 10 ms for the check alone and 11 ms with keys gives 1.10, within the goal.
  std::printf("  ratio %.2f (goal at most 1.2)\n", with_keys / check_only);
  quillet::bench::record({"list check with the sharing keys read and looked up",
                          quillet::bench::format("%.2f ms", with_keys * 1e3),
                          quillet::bench::format("check alone %.2f ms", check_only * 1e3),
                          with_keys / check_only, "<= 1.2x", with_keys / check_only <= 1.2});
  std::error_code ignored;
  std::filesystem::remove_all(scratch, ignored);
  return 0;
}
