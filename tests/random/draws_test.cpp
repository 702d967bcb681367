// The draws over a generator: which bits they read, their zones, their polarity, their failures.
#include "random/draws.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "random/chacha.h"
#include "random/range_sampler.h"
#include "random/xoshiro.h"
#include "support/failure.h"
#include "tests/random/scripted_generator.h"

namespace {

using kelp_random::RangeSampler;
using kelp_random_test::ScriptedGenerator;

std::string failure_message(const kelp_support::InternalFailure& failure) {
  return {failure.message().data(), failure.message().size()};
}

TEST(DrawsTest, ByteAndBoolReadOneWordEach) {
  ScriptedGenerator bytes{0x12345678, 0xFFFFFF00};
  EXPECT_EQ(kelp_random::draw_byte(bytes), 0x78);
  EXPECT_EQ(kelp_random::draw_byte(bytes), 0x00);

  // True exactly when the top bit of the word is set.
  ScriptedGenerator bools{0x80000000, 0x7FFFFFFF, 0xFFFFFFFF, 0};
  EXPECT_TRUE(kelp_random::draw_bool(bools));
  EXPECT_FALSE(kelp_random::draw_bool(bools));
  EXPECT_TRUE(kelp_random::draw_bool(bools));
  EXPECT_FALSE(kelp_random::draw_bool(bools));
  EXPECT_EQ(bools.consumed(), 4U);
}

TEST(DrawsTest, BoolOnXoshiroIsBit63OfOneStep) {
  kelp_random::XoshiroGenerator a(1, 2, 3, 4);
  kelp_random::XoshiroGenerator b = a;
  int trues = 0;
  for (int i = 0; i < 64; ++i) {
    bool value = kelp_random::draw_bool(a);
    EXPECT_EQ(value, (b.draw_u64() >> 63) != 0);
    trues += value ? 1 : 0;
  }
  EXPECT_GT(trues, 0);
  EXPECT_LT(trues, 64);
}

TEST(DrawsTest, BernoulliThresholdComesFromTheDoubleProduct) {
  static_assert(kelp_random::bernoulli_threshold(0.5) == 0x8000000000000000ULL);
  static_assert(kelp_random::bernoulli_threshold(0.57) == 0x91EB851EB851E800ULL);
  static_assert(kelp_random::bernoulli_threshold(0.0) == 0);
  static_assert(kelp_random::bernoulli_threshold(-1.0) == 0);
  static_assert(kelp_random::bernoulli_threshold(1.0) == UINT64_MAX);

  struct Case {
    double p;
    uint64_t draw;
    bool expected;
  };
  const Case cases[] = {
      {0.57, 0x91EB851EB851E7FF, true},
      {0.57, 0x91EB851EB851E800, false},
      {0.57, 0x91EB851EB851EB84, false},  // below the exact product, above the double's
      {0.5, 0x7FFFFFFFFFFFFFFF, true},
      {0.5, 0x8000000000000000, false},
      {0.5, 0, true},
      {0.0, 0, false},
      {1.0, UINT64_MAX, true},
  };
  for (const Case& c : cases) {
    ScriptedGenerator g{c.draw};
    EXPECT_EQ(kelp_random::draw_bernoulli(g, c.p), c.expected) << c.p << " " << std::hex << c.draw;
    EXPECT_EQ(g.consumed(), 1U);
  }
}

TEST(DrawsTest, FairBoolAndHalfBernoulliHaveOppositePolarity) {
  for (uint64_t top : {0ULL, 1ULL}) {
    ScriptedGenerator as_word{top << 31};
    ScriptedGenerator as_u64{top << 63};
    EXPECT_NE(kelp_random::draw_bool(as_word), kelp_random::draw_bernoulli(as_u64, 0.5));
  }
}

TEST(DrawsTest, BelowUsesTheShiftedZone) {
  struct Case {
    uint64_t n;
    std::vector<uint64_t> script;
    uint64_t expected;
    size_t consumed;
  };
  const Case cases[] = {
      // n = 1 rejects every draw with bit 63 set, although the result is always 0.
      {1, {0x8000000000000000, UINT64_MAX, 0x7FFFFFFFFFFFFFFF}, 0, 3},
      {1, {0}, 0, 1},
      // n = 3: zone 0xBFFFFFFFFFFFFFFF. 3 * 0x4000000000000000 has low half 0xC000000000000000.
      {3, {0x4000000000000000, 0x3FFFFFFFFFFFFFFF}, 0, 2},
      {3, {0x9555555555555555}, 1, 1},              // low half exactly at the zone edge
      {3, {UINT64_MAX, 0xAAAAAAAAAAAAAAAB}, 2, 2},  // 3 * (2^64 - 1) has low half 2^64 - 3
      // A power of two rejects when bit 63 of the product's low half is set, half of all draws.
      {4, {0x2000000000000000, 0x4000000000000000}, 1, 2},
      {0x8000000000000000, {UINT64_MAX, 3, 2}, 1, 3},
      // n = 2^64 - 1: zone n - 1, so only a low half of all ones (v = 1) is rejected.
      {UINT64_MAX, {1, UINT64_MAX}, UINT64_MAX - 1, 2},
  };
  for (const Case& c : cases) {
    ScriptedGenerator g{c.script};
    EXPECT_EQ(kelp_random::draw_below(g, c.n), c.expected) << "n " << c.n;
    EXPECT_EQ(g.consumed(), c.consumed) << "n " << c.n;
  }
}

TEST(DrawsTest, BelowZeroFailsBeforeAnyDraw) {
  auto g = kelp_random::ChaChaGenerator::from_seed_u64(7);
  try {
    kelp_random::draw_below(g, 0);
    FAIL() << "no failure raised";
  } catch (const kelp_support::InternalFailure& failure) {
    EXPECT_EQ(failure_message(failure), "cannot sample empty range");
  }
  EXPECT_EQ(g.index(), 64U);
  EXPECT_EQ(g.counter(), 0U);
}

TEST(DrawsTest, RangeSamplerZoneIsExact) {
  struct Case {
    int32_t low;
    int32_t high;
    uint32_t range;
    uint32_t zone;
  };
  const Case cases[] = {
      {1, 2, 1, 0xFFFFFFFF},
      {1, 4, 3, 0xFFFFFFFE},
      {0, 5, 5, 0xFFFFFFFE},
      {0, 7, 7, 0xFFFFFFFB},
      {-4, 4, 8, 0xFFFFFFFF},  // a power of two rejects nothing
      {0, INT32_MAX, 0x7FFFFFFF, 0xFFFFFFFD},
      {INT32_MIN, INT32_MAX, 0xFFFFFFFF, 0xFFFFFFFE},
      {INT32_MIN, 0, 0x80000000, 0xFFFFFFFF},
  };
  for (const Case& c : cases) {
    auto sampler = RangeSampler::create(c.low, c.high);
    EXPECT_EQ(sampler.low(), c.low);
    EXPECT_EQ(sampler.range(), c.range) << c.low << ".." << c.high;
    EXPECT_EQ(sampler.zone(), c.zone) << c.low << ".." << c.high;
  }
}

TEST(DrawsTest, RangeSamplerRejectsOnlyAboveTheZone) {
  // Range 1: every draw is accepted and yields low.
  auto one = RangeSampler::create(9, 10);
  ScriptedGenerator all{0xFFFFFFFF, 0, 0x80000000};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(one.sample(all), 9);
  EXPECT_EQ(all.consumed(), 3U);

  // Range 3: 3 * 0x55555555 = 0xFFFFFFFF is the one rejected low half; 0xFFFFFFFE passes.
  auto three = RangeSampler::create(1, 4);
  ScriptedGenerator g{0x55555555, 0xAAAAAAAA, 0xFFFFFFFF, 0};
  EXPECT_EQ(three.sample(g), 2);
  EXPECT_EQ(g.consumed(), 2U);
  EXPECT_EQ(three.sample(g), 3);
  EXPECT_EQ(three.sample(g), 1);

  // The widest range reaches both ends.
  auto full = RangeSampler::create(INT32_MIN, INT32_MAX);
  ScriptedGenerator ends{0, 0xFFFFFFFF};
  EXPECT_EQ(full.sample(ends), INT32_MIN);
  EXPECT_EQ(full.sample(ends), INT32_MAX - 1);
}

TEST(DrawsTest, RangeSamplerNeedsLowBelowHigh) {
  const std::pair<int32_t, int32_t> empty[] = {{1, 1}, {5, 4}, {0, INT32_MIN}, {INT32_MAX, INT32_MAX}};
  for (auto [low, high] : empty) {
    try {
      RangeSampler::create(low, high);
      FAIL() << low << ".." << high << " accepted";
    } catch (const kelp_support::InternalFailure& failure) {
      std::string message = failure_message(failure);
      EXPECT_NE(message.find("empty uniform range"), std::string::npos) << message;
      EXPECT_NE(message.find("low bound " + std::to_string(low)), std::string::npos) << message;
    }
  }
}

}  // namespace
