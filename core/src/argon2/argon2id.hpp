#pragma once
// Argon2id (RFC 9106, version 0x13) with lanes filled in parallel and the compression
// function picked for the CPU at run time.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "quillet/core/secret.hpp"

namespace quillet::core::argon2 {

enum class Kernel { portable, sse2, avx2, avx512 };

std::string_view kernel_name(Kernel kernel);
// The kernels this CPU (and operating system) can run, portable first.
std::vector<Kernel> supported_kernels();
// The fastest of supported_kernels(), decided once.
Kernel best_kernel();

struct Inputs {
  std::span<const uint8_t> password;
  std::span<const uint8_t> salt;
  std::span<const uint8_t> secret;
  std::span<const uint8_t> associated_data;
  uint32_t memory_kib = 0;
  uint32_t iterations = 0;
  uint32_t lanes = 0;
  size_t tag_length = 32;
};

// None when the inputs break the algorithm's limits (or the tag is shorter than 16 bytes,
// which BLAKE2b here does not produce) or memory cannot be had. Uses at most `max_threads`
// threads (and never more than lanes), the calling thread among them.
std::optional<SecretBytes> derive(const Inputs& inputs, Kernel kernel, unsigned max_threads);

}  // namespace quillet::core::argon2
