// Compression function on 256-bit registers: four words of a row (or two word pairs of a
// column) per register. Built with -mavx2; called only when the CPU has AVX2.
#if defined(__x86_64__)
#include <immintrin.h>

#include "block.hpp"

namespace quillet::core::argon2 {
namespace {

// Computes x + y + 2 * low32(x) * low32(y) in each 64-bit word, modulo 2^64. The multiply reads
// only the low halves, and adding the product twice does the doubling. For 3 and 5 this is 8 + 30
// = 38.
inline __m256i blamka(__m256i x, __m256i y) {
  const __m256i product = _mm256_mul_epu32(x, y);
  return _mm256_add_epi64(_mm256_add_epi64(x, y), _mm256_add_epi64(product, product));
}

inline __m256i rotr32(__m256i x) {
  return _mm256_shuffle_epi32(x, _MM_SHUFFLE(2, 3, 0, 1));
}
inline __m256i rotr24(__m256i x) {
  // Listed from the lowest byte up: byte 3 of each word moves to byte 0, which is a right rotation
  // by 24 bits.
  const __m256i bytes = _mm256_setr_epi8(3, 4, 5, 6, 7, 0, 1, 2, 11, 12, 13, 14, 15, 8, 9, 10, 3, 4,
                                         5, 6, 7, 0, 1, 2, 11, 12, 13, 14, 15, 8, 9, 10);
  return _mm256_shuffle_epi8(x, bytes);
}
inline __m256i rotr16(__m256i x) {
  const __m256i bytes = _mm256_setr_epi8(2, 3, 4, 5, 6, 7, 0, 1, 10, 11, 12, 13, 14, 15, 8, 9, 2, 3,
                                         4, 5, 6, 7, 0, 1, 10, 11, 12, 13, 14, 15, 8, 9);
  return _mm256_shuffle_epi8(x, bytes);
}
inline __m256i rotr63(__m256i x) {
  // A right rotation by 63 is a left rotation by 1: x + x shifts left and the other shift brings
  // the top bit round.
  return _mm256_or_si256(_mm256_srli_epi64(x, 63), _mm256_add_epi64(x, x));
}

inline void mix(__m256i& a, __m256i& b, __m256i& c, __m256i& d) {
  a = blamka(a, b);
  d = rotr32(_mm256_xor_si256(d, a));
  c = blamka(c, d);
  b = rotr24(_mm256_xor_si256(b, c));
  a = blamka(a, b);
  d = rotr16(_mm256_xor_si256(d, a));
  c = blamka(c, d);
  b = rotr63(_mm256_xor_si256(b, c));
}

// a..d hold words 0-3, 4-7, 8-11, 12-15 of the sixteen being permuted.
inline void round16(__m256i& a, __m256i& b, __m256i& c, __m256i& d) {
  mix(a, b, c, d);
  // Turns the rows so that the diagonals line up as columns: b becomes 5, 6, 7, 4, c becomes 10,
  // 11, 8, 9 and d becomes 15, 12, 13, 14. The second mix then works on 0, 5, 10, 15 and its three
  // neighbours.
  b = _mm256_permute4x64_epi64(b, _MM_SHUFFLE(0, 3, 2, 1));
  c = _mm256_permute4x64_epi64(c, _MM_SHUFFLE(1, 0, 3, 2));
  d = _mm256_permute4x64_epi64(d, _MM_SHUFFLE(2, 1, 0, 3));
  mix(a, b, c, d);
  // The opposite turns put each word back in its place, so callers can store a to d where they
  // loaded them.
  b = _mm256_permute4x64_epi64(b, _MM_SHUFFLE(2, 1, 0, 3));
  c = _mm256_permute4x64_epi64(c, _MM_SHUFFLE(1, 0, 3, 2));
  d = _mm256_permute4x64_epi64(d, _MM_SHUFFLE(0, 3, 2, 1));
}

inline __m256i load(const uint64_t* p) {
  // Needs a 32-byte boundary, which Block's alignment gives at every fourth word.
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(p));
}
inline void store(uint64_t* p, __m256i x) {
  _mm256_store_si256(reinterpret_cast<__m256i*>(p), x);
}
inline __m256i load_pairs(const uint64_t* low, const uint64_t* high) {
  // The intrinsic takes the high half first. Unaligned access is needed because column pairs start
  // on 16-byte steps.
  return _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(high),
                             reinterpret_cast<const __m128i*>(low));
}
inline void store_pairs(uint64_t* low, uint64_t* high, __m256i x) {
  _mm256_storeu2_m128i(reinterpret_cast<__m128i*>(high), reinterpret_cast<__m128i*>(low), x);
}

}  // namespace

void compress_avx2(Block& out, const Block& prev, const Block& ref, bool xor_into) {
  Block r;
  Block q;
  for (size_t i = 0; i < kBlockWords; i += 4) {
    // r keeps the plain xor for the final step, while q is permuted in place.
    const __m256i x = _mm256_xor_si256(load(prev.v + i), load(ref.v + i));
    store(r.v + i, x);
    store(q.v + i, x);
  }
  for (size_t row = 0; row < 8; ++row) {
    uint64_t* w = q.v + 16 * row;
    __m256i a = load(w), b = load(w + 4), c = load(w + 8), d = load(w + 12);
    round16(a, b, c, d);
    store(w, a);
    store(w + 4, b);
    store(w + 8, c);
    store(w + 12, d);
  }
  for (size_t col = 0; col < 8; ++col) {
    uint64_t* w = q.v + 2 * col;
    // For column 1, a gets words 2, 3, 18, 19 and b gets 34, 35, 50, 51.
    __m256i a = load_pairs(w, w + 16), b = load_pairs(w + 32, w + 48);
    __m256i c = load_pairs(w + 64, w + 80), d = load_pairs(w + 96, w + 112);
    round16(a, b, c, d);
    store_pairs(w, w + 16, a);
    store_pairs(w + 32, w + 48, b);
    store_pairs(w + 64, w + 80, c);
    store_pairs(w + 96, w + 112, d);
  }
  for (size_t i = 0; i < kBlockWords; i += 4) {
    __m256i x = _mm256_xor_si256(load(q.v + i), load(r.v + i));
    // out is first touched in this loop, after prev and ref have been read in full, so it may be
    // the same block as either.
    if (xor_into) x = _mm256_xor_si256(x, load(out.v + i));
    store(out.v + i, x);
  }
}

}  // namespace quillet::core::argon2

#endif  // __x86_64__
