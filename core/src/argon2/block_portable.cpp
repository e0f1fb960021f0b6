// Plain C++ compression function: the reference for the SIMD versions and the fallback.
#include "block.hpp"

namespace quillet::core::argon2 {
namespace {

inline uint64_t blamka(uint64_t x, uint64_t y) {
  constexpr uint64_t kLow = 0xFFFFFFFFu;
  return x + y + 2 * ((x & kLow) * (y & kLow));
}

inline uint64_t rotr(uint64_t w, unsigned c) {
  return (w >> c) | (w << (64 - c));
}

inline void mix(uint64_t& a, uint64_t& b, uint64_t& c, uint64_t& d) {
  a = blamka(a, b);
  d = rotr(d ^ a, 32);
  c = blamka(c, d);
  b = rotr(b ^ c, 24);
  a = blamka(a, b);
  d = rotr(d ^ a, 16);
  c = blamka(c, d);
  b = rotr(b ^ c, 63);
}

// The BLAKE2b-like round over sixteen words picked out of the block by `at`.
template <class At>
inline void permute(uint64_t* w, At at) {
  mix(w[at(0)], w[at(4)], w[at(8)], w[at(12)]);
  mix(w[at(1)], w[at(5)], w[at(9)], w[at(13)]);
  mix(w[at(2)], w[at(6)], w[at(10)], w[at(14)]);
  mix(w[at(3)], w[at(7)], w[at(11)], w[at(15)]);
  mix(w[at(0)], w[at(5)], w[at(10)], w[at(15)]);
  mix(w[at(1)], w[at(6)], w[at(11)], w[at(12)]);
  mix(w[at(2)], w[at(7)], w[at(8)], w[at(13)]);
  mix(w[at(3)], w[at(4)], w[at(9)], w[at(14)]);
}

}  // namespace

void compress_portable(Block& out, const Block& prev, const Block& ref, bool xor_into) {
  Block r;
  Block q;
  for (size_t i = 0; i < kBlockWords; ++i) {
    r.v[i] = prev.v[i] ^ ref.v[i];
    q.v[i] = r.v[i];
  }
  for (size_t row = 0; row < 8; ++row) {
    permute(q.v, [row](size_t k) { return 16 * row + k; });
  }
  // Column i is the word pair 2i, 2i+1 of each of the eight rows.
  for (size_t col = 0; col < 8; ++col) {
    permute(q.v, [col](size_t k) { return 16 * (k / 2) + 2 * col + (k % 2); });
  }
  for (size_t i = 0; i < kBlockWords; ++i) {
    const uint64_t value = q.v[i] ^ r.v[i];
    out.v[i] = xor_into ? out.v[i] ^ value : value;
  }
}

}  // namespace quillet::core::argon2
