#pragma once
// One Argon2 memory block and the compression function G over two blocks, in several
// instruction-set versions. This header is included by the SIMD translation units, which
// are built with wider instruction sets: keep it free of anything that could be inlined
// into other code (no standard library beyond fixed-width integers).
#include <cstddef>
#include <cstdint>

namespace quillet::core::argon2 {

inline constexpr size_t kBlockWords = 128;
inline constexpr size_t kBlockBytes = kBlockWords * 8;

struct alignas(64) Block {
  uint64_t v[kBlockWords];
};

// out = P(prev ^ ref) ^ prev ^ ref, where P permutes the 8 rows and then the 8 columns of
// 16-byte registers; with `xor_into` the result is xored into out's old value (later passes).
using CompressFn = void (*)(Block& out, const Block& prev, const Block& ref, bool xor_into);

void compress_portable(Block& out, const Block& prev, const Block& ref, bool xor_into);
void compress_sse2(Block& out, const Block& prev, const Block& ref, bool xor_into);
void compress_avx2(Block& out, const Block& prev, const Block& ref, bool xor_into);
void compress_avx512(Block& out, const Block& prev, const Block& ref, bool xor_into);

}  // namespace quillet::core::argon2
