// xoshiro256++ as a seeded generator, with SplitMix64 seed expansion.
#pragma once

#include <array>
#include <cstdint>

namespace kelp_random {

class XoshiroGenerator {
 public:
  // A state of four words; the all-zero state is a fixed point, so it must not be passed.
  constexpr XoshiroGenerator(uint64_t s0, uint64_t s1, uint64_t s2, uint64_t s3) noexcept : s_{s0, s1, s2, s3} {}

  // The state is the 32 bytes as four little-endian words; all-zero bytes fall back to
  // from_seed_u64(0), the one state those bytes cannot be.
  static XoshiroGenerator from_seed_bytes(const uint8_t (&seed)[32]) noexcept;
  // The state is four SplitMix64 outputs started from `value`.
  static XoshiroGenerator from_seed_u64(uint64_t value) noexcept;

  uint64_t draw_u64() noexcept {
    const uint64_t result = rotl(s_[0] + s_[3], 23) + s_[0];
    const uint64_t t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = rotl(s_[3], 45);
    return result;
  }

  // The upper half of one step; the lower half is discarded.
  uint32_t draw_u32() noexcept { return static_cast<uint32_t>(draw_u64() >> 32); }

  [[nodiscard]] std::array<uint64_t, 4> state() const noexcept { return {s_[0], s_[1], s_[2], s_[3]}; }

 private:
  static constexpr uint64_t rotl(uint64_t x, int k) noexcept { return (x << k) | (x >> (64 - k)); }

  uint64_t s_[4];
};

}  // namespace kelp_random
