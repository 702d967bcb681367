// Instances from seeds: the reference instances, the clause count, the draw order, failures.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "challenges/satisfiability/challenge.h"
#include "host/host_allocator.h"
#include "host/process/child_process.h"
#include "kelp/plugin_abi.h"
#include "random/chacha.h"
#include "random/draws.h"
#include "random/range_sampler.h"
#include "random/xoshiro.h"
#include "support/failure.h"

namespace {

using kelp_challenges::satisfiability::Challenge;
using kelp_challenges::satisfiability::Track;
using Clauses = std::vector<std::vector<int32_t>>;

// A struct around the array, because a bare array can neither be returned from seed_from nor
// copied into the rows of the case tables.
struct SeedBytes {
  uint8_t bytes[32];
};

// Byte i is first + step * i, cut to eight bits by the cast: seed_from(0, 1) gives 0 to 31, and a
// step of 0 repeats the first byte.
SeedBytes seed_from(uint8_t first, uint8_t step) {
  SeedBytes seed{};
  for (int i = 0; i < 32; ++i) seed.bytes[i] = static_cast<uint8_t>(first + step * i);
  return seed;
}

// Copies the clauses into plain vectors, so that they compare with the expected tables whatever
// container the challenge keeps them in.
Clauses clauses_of(const Challenge& challenge) {
  Clauses result;
  for (const auto& clause : challenge.clauses) result.emplace_back(clause.begin(), clause.end());
  return result;
}

// Turns an InternalFailure into its text. Another exception type passes through and fails the
// calling test, and a call that succeeds gives a text that starts none of the expected messages,
// so a missing failure shows up as a mismatch.
std::string generation_failure(const SeedBytes& seed, Track track) {
  try {
    Challenge::generate_instance(seed.bytes, track);
  } catch (const kelp_support::InternalFailure& failure) {
    // Copied by pointer and length, so no terminating zero is needed, and done while the exception
    // still exists.
    return {failure.message().data(), failure.message().size()};
  }
  return "no failure";
}

TEST(GenerateInstanceTest, SeedExpansionTakesOneByteFromEachOfTheFirst32ChaChaWords) {
  const uint8_t expected[32] = {0xf2, 0xd1, 0x44, 0xd7, 0x49, 0xc2, 0xe9, 0xd9, 0x59, 0xc2, 0x29,
                                0x85, 0x61, 0xe6, 0xe5, 0x46, 0x6c, 0x83, 0xdb, 0x3d, 0x35, 0x2e,
                                0x04, 0x7e, 0x22, 0x58, 0x0d, 0x15, 0xd9, 0x48, 0x7f, 0xe7};
  SeedBytes seed = seed_from(0, 1);
  auto expansion = kelp_random::ChaChaGenerator::from_seed_bytes(seed.bytes);
  for (uint8_t byte : expected) EXPECT_EQ(kelp_random::draw_byte(expansion), byte);
  // A ChaCha block holds 16 words, so 32 draws use up two blocks. The expected counter is 4, so it
  // is not simply the number of blocks consumed.
  EXPECT_EQ(expansion.counter(), 4U);
}

TEST(GenerateInstanceTest, ReferenceInstances) {
  struct Case {
    SeedBytes seed;
    Track track;
    Clauses clauses;
  };
  // The track fixes how many clauses a row lists: {5, 1000} gives 5 * 1000 / 1000 = 5, and {3,
  // 334} gives 1.002, floored to 1. A clause may repeat a variable or hold both its signs, as {-5,
  // 5, 4} does.
  const Case cases[] = {
      {seed_from(0, 1), {5, 1000}, {{3, 1, -4}, {-1, 2, -4}, {4, -2, 2}, {1, -4, -4}, {-5, 5, 4}}},
      {seed_from(255, 0), {3, 334}, {{-3, -3, 3}}},
      // n = 1: every sample is accepted, every literal is 1 or -1.
      {seed_from(100, 1), {1, 5000}, {{1, 1, 1}, {1, 1, 1}, {1, -1, -1}, {-1, 1, -1}, {1, -1, 1}}},
  };
  for (const Case& c : cases) {
    Challenge challenge = Challenge::generate_instance(c.seed.bytes, c.track);
    EXPECT_EQ(clauses_of(challenge), c.clauses) << "n = " << c.track.variable_count;
    EXPECT_EQ(challenge.variable_count, c.track.variable_count);
    EXPECT_EQ(std::memcmp(challenge.seed, c.seed.bytes, 32), 0);
    // Exactly three literals of room, with no slack from growth; the byte count in the peak memory
    // test depends on this.
    for (const auto& clause : challenge.clauses) EXPECT_EQ(clause.capacity(), 3U);
    // Regenerating gives the same instance.
    EXPECT_EQ(clauses_of(Challenge::generate_instance(c.seed.bytes, c.track)), c.clauses);
  }
}

TEST(GenerateInstanceTest, InterleavedVariableAndSignDrawsGiveAnotherInstance) {
  // The same draws taken variable, sign, variable, sign, ... from the same clause generator.
  SeedBytes seed = seed_from(0, 1);
  auto expansion = kelp_random::ChaChaGenerator::from_seed_bytes(seed.bytes);
  uint8_t clause_seed[32];
  for (uint8_t& byte : clause_seed) byte = kelp_random::draw_byte(expansion);
  auto rng = kelp_random::XoshiroGenerator::from_seed_bytes(clause_seed);
  // The high bound is exclusive, so 6 is n + 1 and the samples are 1 to 5.
  auto sampler = kelp_random::RangeSampler::create(1, 6);
  Clauses interleaved(5);
  for (auto& clause : interleaved) {
    for (int i = 0; i < 3; ++i) {
      // The variable is drawn before its sign. Both draws advance the same generator, so their
      // order decides which random bits each one gets.
      int32_t variable = sampler.sample(rng);
      clause.push_back(kelp_random::draw_bool(rng) ? variable : -variable);
    }
  }
  Challenge challenge = Challenge::generate_instance(seed.bytes, {5, 1000});
  // With this seed the two orders give different clauses, so a generator changed to interleave its
  // draws would fail here.
  EXPECT_NE(clauses_of(challenge), interleaved);
}

TEST(GenerateInstanceTest, ClauseCountIsTheFlooredDoubleProductOverAThousand) {
  struct Case {
    uint64_t n;
    uint32_t d;
    uint64_t m;
  };
  const Case cases[] = {
      {3, 333, 0},     // 0.999
      {3, 334, 1},     // 1.002
      {7, 0, 0},       // no density, no clauses
      {1000, 1, 1},    //
      {999, 1, 0},     //
      {10, 4267, 42},  // 42.67
      {1, 4294967295U, 4294967},
  };
  for (const Case& c : cases) {
    SeedBytes seed = seed_from(9, 7);
    Challenge challenge = Challenge::generate_instance(seed.bytes, {c.n, c.d});
    EXPECT_EQ(challenge.clauses.size(), c.m) << c.n << " x " << c.d;
    // The list is allocated once at its final size, so even the row with 4294967 clauses carries
    // no spare capacity.
    EXPECT_EQ(challenge.clauses.capacity(), c.m);
    for (const auto& clause : challenge.clauses) {
      ASSERT_EQ(clause.size(), 3U);
      for (int32_t literal : clause) {
        // ASSERT stops at the first bad literal; the last row alone has almost 13 million of them
        // to report.
        ASSERT_NE(literal, 0);
        // Widened to 64 bits before negating, because the magnitude of INT32_MIN does not fit in
        // an int32_t.
        ASSERT_LE(static_cast<uint64_t>(literal < 0 ? -static_cast<int64_t>(literal) : literal), c.n);
      }
    }
  }
}

TEST(GenerateInstanceTest, VariableBoundIsTheLow32BitsButTheCountKeepsAll64) {
  SeedBytes seed = seed_from(1, 3);
  // The low half is 5, so variables run from 1 to 5. The clause count uses the whole value:
  // 4294967301 / 1000 floors to 4294967, where the low half alone would give 0.
  const uint64_t n = (1ULL << 32) + 5;
  Challenge challenge = Challenge::generate_instance(seed.bytes, {n, 1});
  EXPECT_EQ(challenge.variable_count, n);
  EXPECT_EQ(challenge.clauses.size(), 4294967U);  // from the full n
  // Indexed by variable, with slot 0 unused. The two range assertions below must come before the
  // write, or a bad literal would index outside the array.
  bool seen[6] = {};
  for (const auto& clause : challenge.clauses) {
    for (int32_t literal : clause) {
      int32_t variable = literal < 0 ? -literal : literal;
      ASSERT_GE(variable, 1);
      ASSERT_LE(variable, 5);
      seen[variable] = true;
    }
  }
  for (int v = 1; v <= 5; ++v) EXPECT_TRUE(seen[v]) << v;

  // The largest accepted bound.
  Challenge widest = Challenge::generate_instance(seed.bytes, {(1ULL << 31) - 2, 0});
  // The exclusive high bound is n + 1 = 2^31 - 1, the largest int32_t. Density 0 keeps the clause
  // list empty despite the huge n.
  EXPECT_EQ(widest.variable_count, (1ULL << 31) - 2);
  EXPECT_TRUE(widest.clauses.empty());
}

TEST(GenerateInstanceTest, FailuresComeInOrderAndLeaveNoMemoryBehind) {
  struct Case {
    uint64_t n;
    uint32_t d;
    const char* message;
  };
  // The rows follow the order of the checks: range, table shape, then byte size. Adding 5 to a
  // power of two keeps the low half valid, so those rows get past the range check. In the last
  // one, 3 * 2^60 cells stay below 2^63, but four bytes each make 12 * 2^60, which does not.
  const Case cases[] = {
      {0, 1000, "empty uniform range: the low bound 1 is not below the high bound 1"},
      {0x7FFFFFFF, 1000, "empty uniform range"},  // 2^31 - 1 + 1 wraps negative
      {0x80000000, 0, "empty uniform range"},     // low half negative
      {1ULL << 32, 1000, "empty uniform range"},  // low half zero
      {UINT64_MAX, 1000, "empty uniform range"},  // low half -1
      // Both the range and the shape are bad: the range is reported.
      {1ULL << 63, 4294967295U, "empty uniform range"},
      // m saturates to 2^64 - 1, or is 2^63: three cells a row overflow the signed range.
      {(1ULL << 63) + 5, 4294967295U, "the table shape is too large"},
      {(1ULL << 63) + 5, 1000, "the table shape is too large"},
      // 3 * 2^60 cells fit the shape, but not at four bytes each.
      {(1ULL << 60) + 5, 1000, "capacity overflow"},
  };
  kelp_host::set_strict(true);
  // The counter is shared by the whole process, so each failure is measured against this starting
  // value and not against zero.
  const int64_t before = __curr_memory_usage;
  for (const Case& c : cases) {
    std::string message = generation_failure(seed_from(0, 1), {c.n, c.d});
    // rfind at position 0 is a prefix test, so the short rows accept whatever bounds the message
    // goes on to name.
    EXPECT_EQ(message.rfind(c.message, 0), 0U) << "n = " << c.n << ", d = " << c.d << ": " << message;
    EXPECT_EQ(__curr_memory_usage, before);
    EXPECT_TRUE(kelp_host::live_blocks().empty());
  }
  EXPECT_TRUE(kelp_host::take_violations().empty());
  // Strict mode is host-wide state and would otherwise stay on for later tests in this process.
  kelp_host::set_strict(false);
}

TEST(GenerateInstanceTest, AnAllocationThatFailsEndsInTheHostsHandler) {
  // Allocations in order: the literal table, the clause list, then one per clause.
  for (uint64_t k : {1, 2, 3, 7}) {
    // The allocation failure ends the process, so each case runs in a child. With five clauses, k
    // = 3 hits the first clause's own allocation and k = 7 the last one's.
    auto child = kelp_host::process::run_in_child([k](int) {
      SeedBytes seed = seed_from(0, 1);
      kelp_host::fail_allocation(k);
      Challenge::generate_instance(seed.bytes, {5, 1000});
    });
    EXPECT_TRUE(child.exited) << "allocation " << k;
    EXPECT_EQ(child.exit_status, KELP_EXIT_ALLOCATION_FAILURE) << "allocation " << k << child.err;
  }
}

TEST(GenerateInstanceTest, PeakMemoryStaysWithinTheChallengeAndTwoTables) {
  SeedBytes seed = seed_from(3, 5);
  const int64_t before = __curr_memory_usage;
  // The peak is lowered to the current usage first, since a higher one left by an earlier test
  // would hide this call's.
  __atomic_store_n(&__max_memory_usage, before, __ATOMIC_RELAXED);
  Challenge challenge = Challenge::generate_instance(seed.bytes, {1000, 4267});
  const auto m = static_cast<int64_t>(challenge.clauses.size());
  ASSERT_EQ(m, 4267);
  // Three literals of four bytes a clause: 12 * 4267 = 51204 bytes. The challenge itself takes 36
  // * 4267 = 153612, so the expected peak is 204816.
  const int64_t table_bytes = 12 * m;
  const int64_t challenge_bytes = 24 * m + 12 * m;  // the clause list, then three literals a clause
  EXPECT_EQ(__curr_memory_usage - before, challenge_bytes);
  EXPECT_LE(__max_memory_usage - before, challenge_bytes + 2 * table_bytes);
  EXPECT_EQ(__max_memory_usage - before, challenge_bytes + table_bytes);  // the literal table is held to the end
}

}  // namespace
