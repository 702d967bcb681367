// xoshiro256++ generator and its SplitMix64 seeding.
#include "random/xoshiro.h"

#include <gtest/gtest.h>

#include <array>
#include <type_traits>

namespace {

using kelp_random::XoshiroGenerator;

// The first four SplitMix64 outputs from state 0. Two tests share them, because an all-zero byte
// seed must give the same state as the integer seed 0.
constexpr std::array<uint64_t, 4> kSplitMixOfZero = {0xE220A8397B1DCDAF, 0x6E789E6AA1B965F4, 0x06C45D188009454F,
                                                     0xF88BB8A8724C81EC};

// The first value can be checked by hand: rotl(1 + 4, 23) + 1 = 5 * 2^23 + 1 = 41943041.
TEST(XoshiroTest, MatchesThePublishedXoshiro256PlusPlus) {
  static_assert(std::is_trivially_copyable_v<XoshiroGenerator>);
  XoshiroGenerator g(1, 2, 3, 4);
  const uint64_t expected[] = {41943041, 58720359, 3588806011781223, 3591011842654386, 9228616714210784205ULL};
  for (uint64_t value : expected) EXPECT_EQ(g.draw_u64(), value);
}

// The copy b steps in parallel with a. Equal states at the end show that a 32-bit draw uses up a
// whole step and keeps no lower half for later.
TEST(XoshiroTest, U32IsTheUpperHalfOfOneStep) {
  XoshiroGenerator a(1, 2, 3, 4);
  XoshiroGenerator b = a;
  for (int i = 0; i < 5; ++i) EXPECT_EQ(a.draw_u32(), static_cast<uint32_t>(b.draw_u64() >> 32));
  EXPECT_EQ(a.state(), b.state());
}

TEST(XoshiroTest, SeedU64ExpandsThroughSplitMix64) {
  EXPECT_EQ(XoshiroGenerator::from_seed_u64(0).state(), kSplitMixOfZero);
}

// An all-zero state maps to itself and would yield zeros forever, so that seed alone is replaced.
// One nonzero byte is enough to have the bytes used as they are: byte 31 is the top byte of the
// last word, hence 0x0100000000000000.
TEST(XoshiroTest, SeedBytesAreTheStateLittleEndianExceptAllZero) {
  uint8_t zero[32] = {};
  EXPECT_EQ(XoshiroGenerator::from_seed_bytes(zero).state(), kSplitMixOfZero);

  uint8_t one_byte[32] = {};
  one_byte[31] = 1;
  EXPECT_EQ(XoshiroGenerator::from_seed_bytes(one_byte).state(),
            (std::array<uint64_t, 4>{0, 0, 0, 0x0100000000000000}));
  one_byte[31] = 0;
  one_byte[0] = 1;
  EXPECT_EQ(XoshiroGenerator::from_seed_bytes(one_byte).state(), (std::array<uint64_t, 4>{1, 0, 0, 0}));

  uint8_t counting[32];
  for (int i = 0; i < 32; ++i) counting[i] = static_cast<uint8_t>(i);
  EXPECT_EQ(XoshiroGenerator::from_seed_bytes(counting).state(),
            (std::array<uint64_t, 4>{0x0706050403020100, 0x0f0e0d0c0b0a0908, 0x1716151413121110, 0x1f1e1d1c1b1a1918}));
}

}  // namespace
