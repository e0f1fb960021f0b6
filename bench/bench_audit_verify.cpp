// Times a chained audit export of 100 000 events: the back end's seal (canonical form, chain,
// summary) and the verifier of `quillet-admin verify-audit` over the file it made. Prints the
// medians of five runs and the file's size.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "quillet/backend/executor.hpp"
#include "quillet/core/audit_verify.hpp"
#include "support/session_fixture.hpp"

namespace {

constexpr int kEvents = 100'000;
constexpr int kRounds = 5;

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

template <class Work>
double median_ms(Work&& work) {
  std::vector<double> times;
  for (int i = 0; i < kRounds; ++i) {
    const auto start = std::chrono::steady_clock::now();
    work();
    times.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
  }
  return median(times);
}

// Built by appending: GCC 12 at -O3 takes `"literal" + string` for an overlapping copy.
std::string text(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (const auto part : parts) out.append(part);
  return out;
}

// Newest first, as the server lists them; fields of the size the demo server sends.
quillet::core::Json demo_log() {
  quillet::core::Json events = quillet::core::Json::array();
  for (int i = kEvents - 1; i >= 0; --i) {
    char at[40];
    std::snprintf(at, sizeof at, "2026-%02d-%02dT%02d:%02d:%02d.%03dZ", 1 + i / 2'600'000 % 12,
                  1 + i / 86'400 % 28, i / 3600 % 24, i / 60 % 60, i % 60, i % 1000);
    events.push_back(
        {{"id", text({"e", std::to_string(1'000'000 + i)})},
         {"createdAt", at},
         {"actorEmail", text({"user", std::to_string(i % 500), "@acme.test"})},
         {"action", i % 3 ? "user.login" : "folder.member.add"},
         {"targetName", text({"Finance \"Q", std::to_string(i % 4 + 1), "\" folder"})},
         {"detail", i % 7 ? "" : "role write"},
         {"ip", text({"10.0.", std::to_string(i % 256), ".", std::to_string(i % 200)})}});
  }
  return events;
}

}  // namespace

int main() {
  // A session is needed for the server address and organisation; nothing is sent.
  quillet::backend::AdminState state;
  quillet::testing::sign_in_directly(state, "127.0.0.1:9");
  const quillet::core::Json args{{"events", demo_log()}, {"filter", "user.login"}};
  std::string text;
  const double seal_ms = median_ms([&] {
    auto sealed = quillet::backend::dispatch(state, "seal_audit_export", args);
    if (!sealed) {
      std::fprintf(stderr, "seal failed: %s\n", sealed.error().c_str());
      std::exit(1);
    }
    text = sealed->json()["text"].get<std::string>();
  });
  quillet::core::AuditVerdict verdict;
  const double verify_ms = median_ms([&] { verdict = quillet::core::verify_audit_export(text); });
  if (verdict.kind != quillet::core::AuditVerdictKind::Valid || verdict.events != kEvents) {
    std::fprintf(stderr, "the file did not verify: %s\n", verdict.message.c_str());
    return 1;
  }
  std::printf(
      "audit chain, %d events (%.1f MiB file): seal %.0f ms, verify %.0f ms (medians of %d)\n",
      kEvents, static_cast<double>(text.size()) / (1 << 20), seal_ms, verify_ms, kRounds);
  return 0;
}
