// Hash keys from a seed: big-endian reads, each XOR its constant.
#include "kelp-algorithms/src/seeded_hasher.h"

#include <gtest/gtest.h>

namespace {

using Keys = std::array<uint64_t, 4>;
constexpr Keys kConstants = {0x452821E638D01377, 0xBE5466CF34E90C6C, 0xC0AC29B7C97C50DD, 0x3F84D5B5B5470917};

TEST(SeededHasherTest, KeysAreBigEndianSeedWordsXorThePiConstants) {
  uint8_t seed[32] = {};
  EXPECT_EQ(kelp_algorithms::seeded_hasher(seed), kConstants);

  seed[0] = 1;  // the top byte of k0, not the bottom one
  EXPECT_EQ(kelp_algorithms::seeded_hasher(seed),
            (Keys{kConstants[0] ^ (1ULL << 56), kConstants[1], kConstants[2], kConstants[3]}));
  seed[0] = 0;
  seed[15] = 1;  // the bottom byte of k1
  EXPECT_EQ(kelp_algorithms::seeded_hasher(seed),
            (Keys{kConstants[0], kConstants[1] ^ 1, kConstants[2], kConstants[3]}));

  uint8_t ones[32];
  for (uint8_t& byte : ones) byte = 0xFF;
  EXPECT_EQ(kelp_algorithms::seeded_hasher(ones),
            (Keys{~kConstants[0], ~kConstants[1], ~kConstants[2], ~kConstants[3]}));

  uint8_t counting[32];
  for (int i = 0; i < 32; ++i) counting[i] = static_cast<uint8_t>(i);
  EXPECT_EQ(kelp_algorithms::seeded_hasher(counting),
            (Keys{kConstants[0] ^ 0x0001020304050607, kConstants[1] ^ 0x08090A0B0C0D0E0F,
                  kConstants[2] ^ 0x1011121314151617, kConstants[3] ^ 0x18191A1B1C1D1E1F}));
}

}  // namespace
