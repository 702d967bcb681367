/*
 * Packs a 32-byte seed into four 64-bit keys, one per 8-byte group; assembling words by shifts
 * gives the same keys on hosts of either byte order.
 */
#include "kelp-algorithms/src/seeded_hasher.h"

namespace kelp_algorithms {

namespace {

constexpr uint64_t kPiDigits[4] = {0x452821E638D01377, 0xBE5466CF34E90C6C, 0xC0AC29B7C97C50DD, 0x3F84D5B5B5470917};

}  // namespace

std::array<uint64_t, 4> seeded_hasher(const uint8_t (&seed)[32]) noexcept {
  std::array<uint64_t, 4> keys{};
  for (int i = 0; i < 4; ++i) {
    uint64_t word = 0;
    for (int b = 0; b < 8; ++b) word = (word << 8) | seed[8 * i + b];  // byte 8i is the most significant
    keys[i] = word ^ kPiDigits[i];
  }
  return keys;
}

}  // namespace kelp_algorithms
