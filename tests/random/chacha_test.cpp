// ChaCha12 generator: the published block, refill order and counters, the u64 straddle, seeding.
#include "random/chacha.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <type_traits>

namespace {

using kelp_random::ChaChaGenerator;

// A plain scalar ChaCha12 block, written apart from the generator's lane-wise refill.
std::array<uint32_t, 16> reference_block(const uint32_t* key, uint64_t counter) {
  // The rounds rotate by 16, 12, 8 and 7 only, so neither shift count reaches 32, which would be
  // undefined for a 32-bit value.
  auto rotl = [](uint32_t x, int k) { return (x << k) | (x >> (32 - k)); };
  // The first four words are the standard ChaCha constants. The initializer zero-fills the rest,
  // and words 14 and 15 are never assigned, so this reference matches a generator on stream 0
  // only.
  std::array<uint32_t, 16> in = {0x61707865, 0x3320646e, 0x79622d32, 0x6b206574};
  for (int i = 0; i < 8; ++i) in[4 + i] = key[i];
  in[12] = static_cast<uint32_t>(counter);
  in[13] = static_cast<uint32_t>(counter >> 32);
  std::array<uint32_t, 16> s = in;
  auto qr = [&](int a, int b, int c, int d) {
    s[a] += s[b], s[d] = rotl(s[d] ^ s[a], 16);
    s[c] += s[d], s[b] = rotl(s[b] ^ s[c], 12);
    s[a] += s[b], s[d] = rotl(s[d] ^ s[a], 8);
    s[c] += s[d], s[b] = rotl(s[b] ^ s[c], 7);
  };
  // Each pass is a column round followed by a diagonal round, so 6 passes make the 12 rounds.
  for (int r = 0; r < 6; ++r) {
    qr(0, 4, 8, 12), qr(1, 5, 9, 13), qr(2, 6, 10, 14), qr(3, 7, 11, 15);
    qr(0, 5, 10, 15), qr(1, 6, 11, 12), qr(2, 7, 8, 13), qr(3, 4, 9, 14);
  }
  // The input block is added back word by word, which is why the rounds work on the copy s and
  // leave in untouched.
  for (int i = 0; i < 16; ++i) s[i] += in[i];
  return s;
}

// The buffer must hold the blocks with counters first .. first + 3, block b at words 16b..16b+15.
void expect_buffer_holds_blocks(const ChaChaGenerator& g, uint64_t first) {
  // The key is read from the generator itself, so this checks the blocks and their order but not
  // how a seed becomes a key. A failed ASSERT_EQ leaves only this helper; the calling test goes
  // on.
  for (uint64_t b = 0; b < 4; ++b) {
    auto block = reference_block(g.key(), first + b);
    for (int w = 0; w < 16; ++w) ASSERT_EQ(g.results()[16 * b + w], block[w]) << "block " << b << " word " << w;
  }
}

constexpr uint8_t kZeroSeed[32] = {};

// Index 64 is one past the last word, so the first draw has to refill before it can return
// anything.
TEST(ChaChaTest, IsAPlainValueStartingWithAnEmptyBuffer) {
  static_assert(std::is_trivially_copyable_v<ChaChaGenerator>);
  auto g = ChaChaGenerator::from_seed_bytes(kZeroSeed);
  EXPECT_EQ(g.index(), 64U);
  EXPECT_EQ(g.counter(), 0U);
  EXPECT_EQ(g.stream(), 0U);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(g.results()[i], 0U);
}

// The literal words tie the generator to known output. The closing comparison then holds the
// reference block to the same words, so the other tests can rely on it.
TEST(ChaChaTest, ZeroKeyBlockZeroMatchesThePublishedChaCha12) {
  auto g = ChaChaGenerator::from_seed_bytes(kZeroSeed);
  const uint32_t expected[] = {0x6a9af49b, 0x53f95507, 0x12ce1f81, 0xd583265f};
  for (uint32_t word : expected) EXPECT_EQ(g.draw_u32(), word);
  uint8_t bytes[4];
  // The copy takes the word in host byte order, so finding 0x9b first and 0x6a last expects a
  // little-endian host.
  std::memcpy(bytes, g.results(), 4);
  EXPECT_EQ(bytes[0], 0x9b);
  EXPECT_EQ(bytes[3], 0x6a);
  // The word of block 1 that the refill computes with counter 1.
  EXPECT_EQ(g.results()[16], 0x4188d50bU);
  expect_buffer_holds_blocks(g, 0);
}

// The counter names the next block to compute, not the one being read: one refill makes blocks 0
// to 3 and leaves it at 4.
TEST(ChaChaTest, FirstDrawRefillsWithCountersZeroToThree) {
  auto g32 = ChaChaGenerator::from_seed_bytes(kZeroSeed);
  g32.draw_u32();
  EXPECT_EQ(g32.counter(), 4U);
  EXPECT_EQ(g32.index(), 1U);
  expect_buffer_holds_blocks(g32, 0);

  auto g64 = ChaChaGenerator::from_seed_bytes(kZeroSeed);
  EXPECT_EQ(g64.draw_u64(), 0x53f955076a9af49bULL);  // word 0 low, word 1 high
  EXPECT_EQ(g64.counter(), 4U);
  EXPECT_EQ(g64.index(), 2U);
}

TEST(ChaChaTest, ThirtyTwoWordDrawsUseOneRefillInOrder) {
  uint8_t seed[32];
  for (int i = 0; i < 32; ++i) seed[i] = static_cast<uint8_t>(i);
  auto g = ChaChaGenerator::from_seed_bytes(seed);
  // Words stay in the buffer after they are drawn, so each can be compared with its slot
  // afterwards. A counter that stays at 4 shows that no draw refilled again.
  for (uint64_t i = 0; i < 32; ++i) {
    uint32_t word = g.draw_u32();
    EXPECT_EQ(word, g.results()[i]);
    EXPECT_EQ(g.counter(), 4U);
  }
  EXPECT_EQ(g.index(), 32U);
  // After 64 words the buffer is used up; the 65th draw refills with counters 4 to 7.
  for (int i = 32; i < 64; ++i) g.draw_u32();
  // The refill is lazy: taking the last word does not start one.
  EXPECT_EQ(g.counter(), 4U);
  g.draw_u32();
  EXPECT_EQ(g.counter(), 8U);
  expect_buffer_holds_blocks(g, 4);
}

TEST(ChaChaTest, U64DrawAtIndex63StraddlesTheRefill) {
  auto g = ChaChaGenerator::from_seed_bytes(kZeroSeed);
  // 31 draws of two words and one of a single word use 63 words, leaving just word 63.
  for (int i = 0; i < 31; ++i) g.draw_u64();
  g.draw_u32();
  ASSERT_EQ(g.index(), 63U);
  // This must be saved before the next draw, because the refill overwrites the slot.
  const uint32_t old_last = g.results()[63];
  EXPECT_EQ(old_last, 0xdf2572cbU);  // block 3, word 15

  uint64_t value = g.draw_u64();
  EXPECT_EQ(value, 0xdf2cb7f4'df2572cbULL);  // high half: block 4, word 0
  EXPECT_EQ(static_cast<uint32_t>(value), old_last);
  EXPECT_EQ(g.index(), 1U);
  EXPECT_EQ(g.counter(), 8U);
  EXPECT_EQ(g.draw_u64(), 0x4b704258'9a413c4bULL);  // new words 1 and 2
  EXPECT_EQ(g.index(), 3U);
}

// 32 draws use exactly 64 words, so nothing is left over and both halves of the next value come
// from the new buffer.
TEST(ChaChaTest, U64DrawsStayAlignedAcrossRefillsFromAnEvenIndex) {
  auto g = ChaChaGenerator::from_seed_bytes(kZeroSeed);
  for (int i = 0; i < 32; ++i) g.draw_u64();
  EXPECT_EQ(g.index(), 64U);
  uint64_t value = g.draw_u64();
  EXPECT_EQ(g.index(), 2U);
  EXPECT_EQ(g.counter(), 8U);
  EXPECT_EQ(value, (static_cast<uint64_t>(g.results()[1]) << 32) | g.results()[0]);
}

TEST(ChaChaTest, BlockCounterCarriesIntoWordThirteen) {
  auto g = ChaChaGenerator::from_seed_bytes(kZeroSeed);
  // Index 64 marks the buffer as used up, so the next draw computes blocks 0xFFFFFFFC to
  // 0xFFFFFFFF. The carry appears when the counter then advances by 4.
  g.seek_for_test(0xFFFFFFFC, 64);
  g.draw_u32();
  EXPECT_EQ(g.counter(), 0x100000000U);
  expect_buffer_holds_blocks(g, 0xFFFFFFFC);
  EXPECT_EQ(g.results()[48], 0x50afa6d7U);  // counter 0xFFFFFFFF

  // Seeking to the current counter drops the 63 unread words and forces the next refill at once.
  g.seek_for_test(g.counter(), 64);
  g.draw_u32();
  EXPECT_EQ(g.counter(), 0x100000004U);
  expect_buffer_holds_blocks(g, 0x100000000);
  // Word 12 is 0 again but word 13 is 1: not the block of counter 0.
  EXPECT_EQ(g.results()[0], 0xdc537bccU);
  EXPECT_EQ(g.results()[1], 0x264d8911U);
}

// Bytes 0 to 3 are 00 01 02 03, giving 0x03020100; word 7 comes from bytes 28 to 31.
TEST(ChaChaTest, SeedBytesAreTheKeyLittleEndian) {
  uint8_t seed[32];
  for (int i = 0; i < 32; ++i) seed[i] = static_cast<uint8_t>(i);
  auto g = ChaChaGenerator::from_seed_bytes(seed);
  EXPECT_EQ(g.key()[0], 0x03020100U);
  EXPECT_EQ(g.key()[7], 0x1f1e1d1cU);
}

TEST(ChaChaTest, SeedU64ExpandsThroughPcg32) {
  struct Case {
    uint64_t value;
    std::array<uint32_t, 8> key;
  };
  const Case cases[] = {
      // The state advances before the first output, so 0 still yields a full key.
      {0, {0xf973f2ec, 0x45cdb581, 0x7346f087, 0xad6cad06, 0xe3a3d0d0, 0x67e71733, 0x72ea9bf2, 0xfe7d8ad7}},
      {0x0706050403020100,
       {0x4a3793c5, 0x419a1a79, 0x3f0badde, 0x35e5b8bb, 0x48302b4e, 0x39b56c60, 0xc3e5987a, 0xe83bfc09}},
      {UINT64_MAX, {0xe392472f, 0x102810d6, 0x952d5435, 0x435ef92c, 0x7b34e99a, 0x37c5dd03, 0xb0c77a63, 0x3e612043}},
  };
  for (const Case& c : cases) {
    auto g = ChaChaGenerator::from_seed_u64(c.value);
    for (int k = 0; k < 8; ++k) EXPECT_EQ(g.key()[k], c.key[k]) << "value " << c.value << " word " << k;
    EXPECT_EQ(g.index(), 64U);
    EXPECT_EQ(g.counter(), 0U);
    EXPECT_EQ(g.stream(), 0U);
  }
  auto g = ChaChaGenerator::from_seed_u64(0);
  EXPECT_EQ(g.draw_u64(), 0xbb2a3fb2'cd2c6f7fULL);
}

// Without the clamp, index 1000 would point far outside the 64-word buffer. Clamped to 64 it means
// empty, so the next draw computes blocks 8 to 11 and leaves the counter at 12.
TEST(ChaChaTest, SeekClampsTheIndexToTheBuffer) {
  auto g = ChaChaGenerator::from_seed_bytes(kZeroSeed);
  g.seek_for_test(8, 1000);
  EXPECT_EQ(g.index(), 64U);
  g.draw_u32();
  EXPECT_EQ(g.counter(), 12U);
}

}  // namespace
