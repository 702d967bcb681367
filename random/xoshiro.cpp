/*
 * Builds the four-word starting state from 32 seed bytes or by expanding one 64-bit value; an
 * all-zero seed is diverted to the second path.
 */
#include "random/xoshiro.h"

namespace kelp_random {

XoshiroGenerator XoshiroGenerator::from_seed_bytes(const uint8_t (&seed)[32]) noexcept {
  uint64_t words[4] = {};
  for (int k = 0; k < 4; ++k) {
    // Going from byte 7 down leaves seed[8 * k] in the lowest bits, whatever the host's byte
    // order.
    for (int b = 7; b >= 0; --b) words[k] = (words[k] << 8) | seed[8 * k + b];
  }
  if ((words[0] | words[1] | words[2] | words[3]) == 0) return from_seed_u64(0);
  return {words[0], words[1], words[2], words[3]};
}

XoshiroGenerator XoshiroGenerator::from_seed_u64(uint64_t value) noexcept {
  uint64_t words[4] = {};
  uint64_t x = value;
  for (uint64_t& word : words) {
    x += 0x9E3779B97F4A7C15ULL;
    uint64_t z = x;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    word = z ^ (z >> 31);
  }
  return {words[0], words[1], words[2], words[3]};
}

}  // namespace kelp_random
