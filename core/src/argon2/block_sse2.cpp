// Compression function on 128-bit registers (SSE2, the x86-64 baseline): one word pair per
// register, eight registers for the sixteen words of a row or a column.
#if defined(__x86_64__)
#include <emmintrin.h>

#include "block.hpp"

namespace quillet::core::argon2 {
namespace {

inline __m128i blamka(__m128i x, __m128i y) {
  // Only the low 32 bits of each word are multiplied, but the sum uses all 64. For 2^32 + 3 and 5
  // the result is 2^32 + 8 + 30.
  const __m128i product = _mm_mul_epu32(x, y);
  return _mm_add_epi64(_mm_add_epi64(x, y), _mm_add_epi64(product, product));
}

template <int C>
inline __m128i rotr(__m128i x) {
  // A rotation by 32 just swaps the halves of each word, and one by 63 is a left rotation by 1.
  // SSE2 has no general byte shuffle, so 24 and 16 take two shifts.
  if constexpr (C == 32) {
    return _mm_shuffle_epi32(x, _MM_SHUFFLE(2, 3, 0, 1));
  } else if constexpr (C == 63) {
    return _mm_or_si128(_mm_srli_epi64(x, 63), _mm_add_epi64(x, x));
  } else {
    return _mm_or_si128(_mm_srli_epi64(x, C), _mm_slli_epi64(x, 64 - C));
  }
}

inline void mix(__m128i& a, __m128i& b, __m128i& c, __m128i& d) {
  a = blamka(a, b);
  d = rotr<32>(_mm_xor_si128(d, a));
  c = blamka(c, d);
  b = rotr<24>(_mm_xor_si128(b, c));
  a = blamka(a, b);
  d = rotr<16>(_mm_xor_si128(d, a));
  c = blamka(c, d);
  b = rotr<63>(_mm_xor_si128(b, c));
}

// (x.high, y.low): the word pair that straddles two registers.
inline __m128i straddle(__m128i x, __m128i y) {
  // Selector 1 takes the high word of x and the low word of y: (4,5) and (6,7) give (5,6).
  return _mm_castpd_si128(_mm_shuffle_pd(_mm_castsi128_pd(x), _mm_castsi128_pd(y), 1));
}

// r[0..7] hold the word pairs (0,1) (2,3) (4,5) ... (14,15) of the sixteen being permuted.
inline void round16(__m128i* r) {
  // Each call mixes two of the four columns; this one takes words 0, 4, 8, 12 and 1, 5, 9, 13.
  mix(r[0], r[2], r[4], r[6]);
  mix(r[1], r[3], r[5], r[7]);
  // Diagonals: (0,5,10,15) (1,6,11,12) and (2,7,8,13) (3,4,9,14).
  __m128i b0 = straddle(r[2], r[3]), b1 = straddle(r[3], r[2]);
  // Gives d0 = (15,12) and d1 = (13,14), to match b0 = (5,6) and b1 = (7,4). The third row needs
  // no shuffling: r[5] and r[4] are simply passed in swapped order.
  __m128i d0 = straddle(r[7], r[6]), d1 = straddle(r[6], r[7]);
  mix(r[0], b0, r[5], d0);
  mix(r[1], b1, r[4], d1);
  // Undoes the straddling, for instance (7,4) and (5,6) back to (4,5). r[4] and r[5] were mixed in
  // place and are already right.
  r[2] = straddle(b1, b0);
  r[3] = straddle(b0, b1);
  r[6] = straddle(d0, d1);
  r[7] = straddle(d1, d0);
}

inline __m128i load(const uint64_t* p) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(p));
}
inline void store(uint64_t* p, __m128i x) {
  _mm_store_si128(reinterpret_cast<__m128i*>(p), x);
}

}  // namespace

void compress_sse2(Block& out, const Block& prev, const Block& ref, bool xor_into) {
  Block r;
  Block q;
  for (size_t i = 0; i < kBlockWords; i += 2) {
    const __m128i x = _mm_xor_si128(load(prev.v + i), load(ref.v + i));
    store(r.v + i, x);
    store(q.v + i, x);
  }
  __m128i regs[8];
  for (size_t row = 0; row < 8; ++row) {
    uint64_t* w = q.v + 16 * row;
    for (size_t k = 0; k < 8; ++k) regs[k] = load(w + 2 * k);
    round16(regs);
    for (size_t k = 0; k < 8; ++k) store(w + 2 * k, regs[k]);
  }
  for (size_t col = 0; col < 8; ++col) {
    uint64_t* w = q.v + 2 * col;
    // One pair from each row: column 3 reads words 6, 7, then 22, 23, up to 118, 119. Offsets are
    // always even, so the aligned load is allowed.
    for (size_t k = 0; k < 8; ++k) regs[k] = load(w + 16 * k);
    round16(regs);
    for (size_t k = 0; k < 8; ++k) store(w + 16 * k, regs[k]);
  }
  for (size_t i = 0; i < kBlockWords; i += 2) {
    __m128i x = _mm_xor_si128(load(q.v + i), load(r.v + i));
    // On later passes the block's old value is still in out here and is folded in before the store
    // replaces it.
    if (xor_into) x = _mm_xor_si128(x, load(out.v + i));
    store(out.v + i, x);
  }
}

}  // namespace quillet::core::argon2

#endif  // __x86_64__
