// Installs a libsodium random source that forwards to the system one, counts every draw and
// can hand out scripted bytes. It is installed before anything calls sodium_init().
#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "test_support.hpp"

namespace quillet::test {
namespace {

// Counts calls to buf, not bytes. It is atomic because it is raised and read outside the mutex.
std::atomic<uint64_t> g_draws{0};
// Guards the three script variables below.
std::mutex g_mutex;
bool g_scripted = false;
std::vector<uint8_t> g_script;
size_t g_position = 0;

const randombytes_implementation& system_source() {
  return randombytes_sysrandom_implementation;
}

const char* name() {
  return "quillet-test";
}
// Goes back through libsodium to buf, so a 32-bit draw is counted and takes scripted bytes too.
uint32_t random32() {
  uint32_t value = 0;
  randombytes_buf(&value, sizeof value);
  return value;
}
void stir() {
  if (system_source().stir) system_source().stir();
}
void buf(void* out, size_t size) {
  ++g_draws;
  std::lock_guard lock(g_mutex);
  if (!g_scripted) {
    system_source().buf(out, size);
    return;
  }
  auto* bytes = static_cast<uint8_t*>(out);
  for (size_t i = 0; i < size; ++i) {
    // Running out fails the test but still fills the rest of the buffer, with zeros.
    if (g_position >= g_script.size()) {
      ADD_FAILURE() << "scripted random bytes ran out";
      bytes[i] = 0;
      continue;
    }
    bytes[i] = g_script[g_position++];
  }
}
int close() {
  return system_source().close ? system_source().close() : 0;
}

// The nullptr is the optional uniform hook; without it libsodium builds bounded numbers from
// random32.
randombytes_implementation g_counting{name, random32, stir, nullptr, buf, close};

[[maybe_unused]] const bool g_installed = [] {
  randombytes_set_implementation(&g_counting);
  return true;
}();

}  // namespace

uint64_t RandomSource::draws() {
  return g_draws.load();
}

// Replaces what was left of an earlier script and starts at its first byte.
void RandomSource::script(std::vector<uint8_t> bytes) {
  std::lock_guard lock(g_mutex);
  g_script = std::move(bytes);
  g_position = 0;
  g_scripted = true;
}

void RandomSource::clear_script() {
  std::lock_guard lock(g_mutex);
  g_scripted = false;
  g_script.clear();
  g_position = 0;
}

// Lets a test check exactly how many bytes were consumed; 0 once the script is cleared.
size_t RandomSource::scripted_left() {
  std::lock_guard lock(g_mutex);
  return g_script.size() - g_position;
}

}  // namespace quillet::test
