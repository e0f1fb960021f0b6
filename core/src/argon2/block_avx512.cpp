// Compression function on 512-bit registers: two rows (or two columns) at once, each
// 256-bit half laid out as in the AVX2 version, with AVX-512's native rotations. Built with
// -mavx512f; called only when the CPU has AVX-512F.
#if defined(__x86_64__)
// GCC 12 takes the deliberately undefined source register of the unmasked AVX-512
// intrinsics for an uninitialised value.
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#pragma GCC diagnostic ignored "-Wuninitialized"
#include <immintrin.h>

#include "block.hpp"

namespace quillet::core::argon2 {
namespace {

inline __m512i blamka(__m512i x, __m512i y) {
  const __m512i product = _mm512_mul_epu32(x, y);
  return _mm512_add_epi64(_mm512_add_epi64(x, y), _mm512_add_epi64(product, product));
}

inline void mix(__m512i& a, __m512i& b, __m512i& c, __m512i& d) {
  a = blamka(a, b);
  d = _mm512_ror_epi64(_mm512_xor_si512(d, a), 32);
  c = blamka(c, d);
  b = _mm512_ror_epi64(_mm512_xor_si512(b, c), 24);
  a = blamka(a, b);
  d = _mm512_ror_epi64(_mm512_xor_si512(d, a), 16);
  c = blamka(c, d);
  b = _mm512_ror_epi64(_mm512_xor_si512(b, c), 63);
}

// Each 256-bit half of a..d holds words 0-3, 4-7, 8-11, 12-15 of one set of sixteen.
inline void round16x2(__m512i& a, __m512i& b, __m512i& c, __m512i& d) {
  mix(a, b, c, d);
  b = _mm512_permutex_epi64(b, _MM_SHUFFLE(0, 3, 2, 1));
  c = _mm512_permutex_epi64(c, _MM_SHUFFLE(1, 0, 3, 2));
  d = _mm512_permutex_epi64(d, _MM_SHUFFLE(2, 1, 0, 3));
  mix(a, b, c, d);
  b = _mm512_permutex_epi64(b, _MM_SHUFFLE(2, 1, 0, 3));
  c = _mm512_permutex_epi64(c, _MM_SHUFFLE(1, 0, 3, 2));
  d = _mm512_permutex_epi64(d, _MM_SHUFFLE(0, 3, 2, 1));
}

inline __m256i load256(const uint64_t* p) {
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(p));
}
inline void store256(uint64_t* p, __m256i x) {
  _mm256_store_si256(reinterpret_cast<__m256i*>(p), x);
}
inline __m512i join(const uint64_t* low, const uint64_t* high) {
  return _mm512_inserti64x4(_mm512_castsi256_si512(load256(low)), load256(high), 1);
}
inline void split(uint64_t* low, uint64_t* high, __m512i x) {
  store256(low, _mm512_castsi512_si256(x));
  store256(high, _mm512_extracti64x4_epi64(x, 1));
}

// Four words from each of two rows, as the word pairs (row0 i, row1 i, row0 i+1, row1 i+1):
// the first four of column i in the low half, of column i+1 in the high half. The
// exchange of the middle pairs is its own inverse.
constexpr int kColumnOrder = _MM_SHUFFLE(3, 1, 2, 0);
inline __m512i join_columns(const uint64_t* row0, const uint64_t* row1) {
  const __m512i x = join(row0, row1);
  return _mm512_shuffle_i64x2(x, x, kColumnOrder);
}
inline void split_columns(uint64_t* row0, uint64_t* row1, __m512i x) {
  split(row0, row1, _mm512_shuffle_i64x2(x, x, kColumnOrder));
}

inline __m512i load(const uint64_t* p) {
  return _mm512_load_si512(p);
}
inline void store(uint64_t* p, __m512i x) {
  _mm512_store_si512(p, x);
}

}  // namespace

void compress_avx512(Block& out, const Block& prev, const Block& ref, bool xor_into) {
  Block r;
  Block q;
  for (size_t i = 0; i < kBlockWords; i += 8) {
    const __m512i x = _mm512_xor_si512(load(prev.v + i), load(ref.v + i));
    store(r.v + i, x);
    store(q.v + i, x);
  }
  for (size_t row = 0; row < 8; row += 2) {
    uint64_t* w0 = q.v + 16 * row;
    uint64_t* w1 = w0 + 16;
    __m512i a = join(w0, w1), b = join(w0 + 4, w1 + 4);
    __m512i c = join(w0 + 8, w1 + 8), d = join(w0 + 12, w1 + 12);
    round16x2(a, b, c, d);
    split(w0, w1, a);
    split(w0 + 4, w1 + 4, b);
    split(w0 + 8, w1 + 8, c);
    split(w0 + 12, w1 + 12, d);
  }
  for (size_t col = 0; col < 8; col += 2) {
    uint64_t* w = q.v + 2 * col;
    __m512i a = join_columns(w, w + 16), b = join_columns(w + 32, w + 48);
    __m512i c = join_columns(w + 64, w + 80), d = join_columns(w + 96, w + 112);
    round16x2(a, b, c, d);
    split_columns(w, w + 16, a);
    split_columns(w + 32, w + 48, b);
    split_columns(w + 64, w + 80, c);
    split_columns(w + 96, w + 112, d);
  }
  for (size_t i = 0; i < kBlockWords; i += 8) {
    __m512i x = _mm512_xor_si512(load(q.v + i), load(r.v + i));
    if (xor_into) x = _mm512_xor_si512(x, load(out.v + i));
    store(out.v + i, x);
  }
}

}  // namespace quillet::core::argon2

#endif  // __x86_64__
