/*
 * Derives an Argon2id tag from a password, a salt and cost settings. derive checks the limits,
 * hashes the inputs into a 64-byte seed, expands that into the first two blocks of each lane, and
 * runs fill_segment pass by pass and slice by slice. It then hashes the xor of the lanes' last
 * blocks into the tag. The lanes of one slice may be filled by several threads in one shared
 * Memory. Joining them after each slice lets the next slice read any lane's finished blocks.
 */
#include "argon2id.hpp"

#include <sodium.h>

#include <sys/mman.h>
#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <thread>

#include "block.hpp"

namespace quillet::core::argon2 {

static_assert(std::endian::native == std::endian::little, "blocks are read as little-endian words");

namespace {

constexpr uint32_t kVersion = 0x13;
constexpr uint32_t kTypeId = 2;
constexpr uint32_t kSyncPoints = 4;
constexpr size_t kPrehashBytes = 64;

void put_le32(uint8_t* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

struct Blake2b {
  crypto_generichash_blake2b_state state;
  // BLAKE2b mixes the output length into its starting state, so finish must be given the same
  // length as the constructor. A 32-byte hash is not the front of a 64-byte one.
  explicit Blake2b(size_t out_length) {
    crypto_generichash_blake2b_init(&state, nullptr, 0, out_length);
  }
  ~Blake2b() { sodium_memzero(&state, sizeof state); }
  Blake2b(const Blake2b&) = delete;
  Blake2b& operator=(const Blake2b&) = delete;
  void add(std::span<const uint8_t> bytes) {
    crypto_generichash_blake2b_update(&state, bytes.data(), bytes.size());
  }
  void add_le32(uint32_t value) {
    uint8_t bytes[4];
    put_le32(bytes, value);
    add(bytes);
  }
  // The length prefix keeps field borders distinct: password "ab" with salt "c" hashes differently
  // from "a" with "bc". derive caps the sizes at UINT32_MAX, so the cast in here loses nothing.
  void add_sized(std::span<const uint8_t> bytes) {
    add_le32(static_cast<uint32_t>(bytes.size()));
    add(bytes);
  }
  void finish(uint8_t* out, size_t out_length) {
    crypto_generichash_blake2b_final(&state, out, out_length);
  }
};

// H' of RFC 9106 section 3.3: BLAKE2b stretched to any length (here at least 16 bytes).
void hash_long(uint8_t* out, size_t out_length, std::span<const uint8_t> input) {
  if (out_length <= crypto_generichash_blake2b_BYTES_MAX) {
    Blake2b h(out_length);
    h.add_le32(static_cast<uint32_t>(out_length));
    h.add(input);
    h.finish(out, out_length);
    return;
  }
  uint8_t v[crypto_generichash_blake2b_BYTES_MAX];
  {
    Blake2b h(sizeof v);
    h.add_le32(static_cast<uint32_t>(out_length));
    h.add(input);
    h.finish(v, sizeof v);
  }
  // Each intermediate hash gives its first 32 bytes; the last one is made just as long as
  // what remains.
  size_t done = 0;
  size_t length = sizeof v;
  // For 100 bytes, two rounds copy 32 bytes each and the final hash is made 36 long, which gives
  // 32 + 32 + 36. Only the last hash can be shorter than 64 bytes, and the loop ends right after
  // it, so h.add(v) always takes in a full hash. More than 32 bytes always remain, which keeps
  // that last length above BLAKE2b's minimum.
  while (out_length - done > sizeof v) {
    std::memcpy(out + done, v, 32);
    done += 32;
    length = std::min(out_length - done, sizeof v);
    Blake2b h(length);
    h.add(v);
    h.finish(v, length);
  }
  std::memcpy(out + done, v, length);
  sodium_memzero(v, sizeof v);
}

// The blocks of all lanes, lane after lane, in one aligned allocation wiped before release.
// Large areas are aligned to 2 MiB and offered huge pages: references jump across the whole
// area, and with small pages nearly every one of them misses the TLB.
class Memory {
 public:
  explicit Memory(size_t blocks)
      : bytes_(blocks * sizeof(Block)), align_(bytes_ >= kHugePage ? kHugePage : alignof(Block)) {
    // nothrow turns a failed allocation into a null pointer, which ok() reports and derive checks
    // before any use. The blocks start out uninitialised; the first pass writes each one before
    // anything reads it.
    blocks_ = static_cast<Block*>(::operator new[](bytes_, std::align_val_t{align_}, std::nothrow));
#if defined(MADV_HUGEPAGE)
    if (blocks_ && align_ == kHugePage) {
      (void)madvise(blocks_, bytes_ / kHugePage * kHugePage, MADV_HUGEPAGE);  // advice only
    }
#endif
  }
  ~Memory() {
    if (!blocks_) return;
    sodium_memzero(blocks_, bytes_);
    ::operator delete[](blocks_, std::align_val_t{align_});
  }
  Memory(const Memory&) = delete;
  Memory& operator=(const Memory&) = delete;
  bool ok() const {
    return blocks_ != nullptr;
  }
  Block& operator[](size_t i) {
    return blocks_[i];
  }

 private:
  static constexpr size_t kHugePage = size_t{2} << 20;
  // Must stay declared before align_, whose initialiser reads it.
  size_t bytes_;
  size_t align_;
  Block* blocks_ = nullptr;
};

struct Shape {
  uint32_t lanes;
  uint32_t passes;
  uint32_t blocks;       // m' of the RFC: a multiple of 4 * lanes
  uint32_t lane_length;  // q
  uint32_t segment_length;
};

struct Position {
  uint32_t pass;
  uint32_t lane;
  uint32_t slice;
};

// Which earlier block the block at `index` of the current segment is mixed with (section 3.4).
uint32_t reference_index(const Shape& shape, const Position& at, uint32_t index,
                         uint32_t pseudo_random, bool same_lane) {
  // Number of blocks to choose from. The block just before the current one is left out, since it
  // already is the other input of the compression. In the very first slice index starts at 2, so
  // the area is at least 1.
  uint64_t area;
  if (at.pass == 0) {
    if (at.slice == 0) {
      area = index - 1;
    } else if (same_lane) {
      area = uint64_t{at.slice} * shape.segment_length + index - 1;
    } else {
      // Other lanes offer only their finished slices, because their current slice may be being
      // written by another thread. At index 0 the last finished block of those slices is dropped
      // too.
      area = uint64_t{at.slice} * shape.segment_length - (index == 0 ? 1 : 0);
    }
  } else if (same_lane) {
    // On later passes the three other slices of the lane are all filled, and the blocks already
    // rewritten in this segment are added.
    area = uint64_t{shape.lane_length} - shape.segment_length + index - 1;
  } else {
    area = uint64_t{shape.lane_length} - shape.segment_length - (index == 0 ? 1 : 0);
  }
  uint64_t relative = pseudo_random;
  // Squaring favours recent blocks. With an area of 100, a value of 0 gives relative 99, the
  // newest block; 2^31 gives 2^30 after the shift, then 25, then 74. The result stays between 0
  // and area - 1.
  relative = (relative * relative) >> 32;
  relative = area - 1 - ((area * relative) >> 32);
  // After the first pass the oldest block sits just past the current slice, so counting starts
  // there and wraps round. With segments of 8 in a lane of 32, slice 1 starts at 16, and relative
  // 20 lands on column 4. For the last slice the start is column 0 again.
  const uint64_t start = at.pass != 0 && at.slice != kSyncPoints - 1
                             ? uint64_t{at.slice + 1} * shape.segment_length
                             : 0;
  return static_cast<uint32_t>((start + relative) % shape.lane_length);
}

// Fills one segment in order, as each block depends on the one before it. All earlier slices must
// be complete in every lane.
void fill_segment(Memory& memory, const Shape& shape, const Position& at, CompressFn compress) {
  // The first two slices of the first pass pick references independently of the data.
  const bool independent = at.pass == 0 && at.slice < kSyncPoints / 2;
  Block zero{};
  Block input{};
  Block addresses{};
  if (independent) {
    input.v[0] = at.pass;
    input.v[1] = at.lane;
    input.v[2] = at.slice;
    input.v[3] = shape.blocks;
    input.v[4] = shape.passes;
    input.v[5] = kTypeId;
  }
  // Makes the next 128 pseudo-random words from the position and a counter. The second call uses
  // addresses as both input and output, which works because the kernels finish reading their
  // inputs before they write out.
  const auto next_addresses = [&] {
    ++input.v[6];
    compress(addresses, zero, input, false);
    compress(addresses, zero, addresses, false);
  };

  uint32_t first = 0;
  if (at.pass == 0 && at.slice == 0) {
    first = 2;  // blocks 0 and 1 come from the prehash
    // The loop starts at 2 and so skips the refill at index 0; the first address block has to be
    // made here.
    if (independent) next_addresses();
  }
  const size_t lane_start = size_t{at.lane} * shape.lane_length;
  for (uint32_t i = first; i < shape.segment_length; ++i) {
    const uint32_t column = at.slice * shape.segment_length + i;
    const size_t current = lane_start + column;
    // Column 0 follows the lane's last block from the previous pass. The first pass never gets
    // there, because it starts at column 2.
    const size_t previous = column == 0 ? lane_start + shape.lane_length - 1 : current - 1;
    uint64_t pseudo_random;
    if (independent) {
      if (i % kBlockWords == 0) next_addresses();
      pseudo_random = addresses.v[i % kBlockWords];
    } else {
      pseudo_random = memory[previous].v[0];
    }
    // The high 32 bits choose the lane and the low 32 bits the column.
    uint32_t ref_lane = static_cast<uint32_t>((pseudo_random >> 32) % shape.lanes);
    // In the first slice no other lane has a finished segment to refer to.
    if (at.pass == 0 && at.slice == 0) ref_lane = at.lane;
    const uint32_t ref_column =
        reference_index(shape, at, i, static_cast<uint32_t>(pseudo_random), ref_lane == at.lane);
    compress(memory[current], memory[previous],
             memory[size_t{ref_lane} * shape.lane_length + ref_column], at.pass != 0);
  }
  sodium_memzero(&addresses, sizeof addresses);
}

CompressFn compress_for(Kernel kernel) {
  switch (kernel) {
    case Kernel::sse2:
      return compress_sse2;
    case Kernel::avx2:
      return compress_avx2;
    case Kernel::avx512:
      return compress_avx512;
    case Kernel::portable:
      break;
  }
  return compress_portable;
}

bool cpu_has(Kernel kernel) {
#if defined(__x86_64__)
  __builtin_cpu_init();
  switch (kernel) {
    case Kernel::portable:
      return true;
    case Kernel::sse2:
      return __builtin_cpu_supports("sse2");
    case Kernel::avx2:
      return __builtin_cpu_supports("avx2");
    case Kernel::avx512:
      return __builtin_cpu_supports("avx512f");
  }
  return false;
#else
  return kernel == Kernel::portable;
#endif
}

}  // namespace

std::string_view kernel_name(Kernel kernel) {
  switch (kernel) {
    case Kernel::sse2:
      return "sse2";
    case Kernel::avx2:
      return "avx2";
    case Kernel::avx512:
      return "avx512";
    case Kernel::portable:
      break;
  }
  return "portable";
}

std::vector<Kernel> supported_kernels() {
  std::vector<Kernel> kernels;
  // Runs from slowest to fastest, because best_kernel takes the last entry. The list is never
  // empty, as cpu_has accepts portable everywhere.
  for (Kernel k : {Kernel::portable, Kernel::sse2, Kernel::avx2, Kernel::avx512}) {
    if (cpu_has(k)) kernels.push_back(k);
  }
  return kernels;
}

Kernel best_kernel() {
  static const Kernel best = supported_kernels().back();
  return best;
}

std::optional<SecretBytes> derive(const Inputs& in, Kernel kernel, unsigned max_threads) {
  const uint64_t lanes = in.lanes;
  // The product 8 * lanes is computed in 64 bits and cannot wrap. That minimum gives each segment
  // at least two blocks, so the two seeded blocks of a lane always fit in its first slice.
  if (lanes < 1 || lanes > 0xFFFFFF || in.iterations < 1 || in.memory_kib < 8 * lanes ||
      in.salt.size() < 8 || in.tag_length < crypto_generichash_blake2b_BYTES_MIN ||
      in.tag_length > UINT32_MAX || in.password.size() > UINT32_MAX ||
      in.salt.size() > UINT32_MAX || in.secret.size() > UINT32_MAX ||
      in.associated_data.size() > UINT32_MAX || !cpu_has(kernel)) {
    return std::nullopt;
  }
  if (sodium_init() < 0) return std::nullopt;

  Shape shape{};
  shape.lanes = in.lanes;
  shape.passes = in.iterations;
  // Rounds down to whole segments: 100 KiB with 3 lanes gives 96 blocks, lanes of 32 and segments
  // of 8.
  shape.blocks = static_cast<uint32_t>(in.memory_kib / (kSyncPoints * lanes) * kSyncPoints * lanes);
  shape.lane_length = static_cast<uint32_t>(shape.blocks / lanes);
  shape.segment_length = shape.lane_length / kSyncPoints;

  Memory memory(shape.blocks);
  if (!memory.ok()) return std::nullopt;

  // H0, then the first two blocks of every lane.
  uint8_t seed[kPrehashBytes + 8];
  {
    Blake2b h(kPrehashBytes);
    h.add_le32(shape.lanes);
    h.add_le32(static_cast<uint32_t>(in.tag_length));
    // The requested memory is hashed, not the rounded block count, so 100 and 96 KiB with 3 lanes
    // fill equally many blocks yet give different tags.
    h.add_le32(in.memory_kib);
    h.add_le32(shape.passes);
    h.add_le32(kVersion);
    h.add_le32(kTypeId);
    h.add_sized(in.password);
    h.add_sized(in.salt);
    h.add_sized(in.secret);
    h.add_sized(in.associated_data);
    h.finish(seed, kPrehashBytes);
  }
  for (uint32_t lane = 0; lane < shape.lanes; ++lane) {
    for (uint32_t column = 0; column < 2; ++column) {
      put_le32(seed + kPrehashBytes, column);
      put_le32(seed + kPrehashBytes + 4, lane);
      hash_long(reinterpret_cast<uint8_t*>(memory[size_t{lane} * shape.lane_length + column].v),
                kBlockBytes, seed);
    }
  }
  sodium_memzero(seed, sizeof seed);

  const CompressFn compress = compress_for(kernel);
  const unsigned threads = std::max(1u, std::min<unsigned>(max_threads, shape.lanes));
  // Within a slice the lanes are independent; helper t fills lanes t, t + threads, ...
  // A helper that cannot be started has its lanes filled here instead.
  for (uint32_t pass = 0; pass < shape.passes; ++pass) {
    for (uint32_t slice = 0; slice < kSyncPoints; ++slice) {
      const auto fill_lanes = [&](unsigned first_lane) {
        // With 5 lanes and 2 threads, the caller fills lanes 0, 2 and 4 and the helper fills 1 and
        // 3.
        for (uint32_t lane = first_lane; lane < shape.lanes; lane += threads) {
          fill_segment(memory, shape, {pass, lane, slice}, compress);
        }
      };
      // Declared after fill_lanes so that it is destroyed first: the helpers' copies of the lambda
      // still refer to pass, slice and the other locals until they are joined.
      std::vector<std::jthread> helpers;
      for (unsigned t = 1; t < threads; ++t) {
        try {
          helpers.emplace_back(fill_lanes, t);
        } catch (const std::exception&) {
          fill_lanes(t);
        }
      }
      fill_lanes(0);
    }  // the helpers join here, before the next slice reads their blocks
  }

  // A copy, so that xoring in the other lanes' last blocks leaves memory unchanged.
  Block last = memory[shape.lane_length - 1];
  for (uint32_t lane = 1; lane < shape.lanes; ++lane) {
    const Block& end = memory[size_t{lane} * shape.lane_length + shape.lane_length - 1];
    for (size_t i = 0; i < kBlockWords; ++i) last.v[i] ^= end.v[i];
  }
  SecretBytes tag(in.tag_length);
  hash_long(tag.data(), tag.size(), {reinterpret_cast<const uint8_t*>(last.v), kBlockBytes});
  sodium_memzero(&last, sizeof last);
  return tag;
}

}  // namespace quillet::core::argon2
