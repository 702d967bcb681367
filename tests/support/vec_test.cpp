// The growable array: boundary layout, geometric growth, checked indices, capacity overflow.
#include <gtest/gtest.h>

#include <cstdint>

#include "host/host_allocator.h"
#include "support/failure.h"
#include "support/vec.h"

namespace {

using kelp_support::InternalFailure;
using kelp_support::Vec;

std::string message_of(const InternalFailure& failure) {
  return std::string(failure.message().data(), failure.message().size());
}

// Runs each test in strict mode. TearDown comes after the test's arrays are destroyed, so any
// block still live was not released.
class VecTest : public ::testing::Test {
 protected:
  void SetUp() override { kelp_host::set_strict(true); }
  void TearDown() override {
    EXPECT_TRUE(kelp_host::live_blocks().empty());
    EXPECT_TRUE(kelp_host::take_violations().empty());
    kelp_host::set_strict(false);
  }
};

TEST_F(VecTest, LayoutIsCapacityDataLength) {
  Vec<int32_t> v;
  v.push(7);
  // Views the array as three 64-bit words to pin down its layout in memory; reordering the fields
  // breaks this test.
  const auto* words = reinterpret_cast<const uint64_t*>(&v);
  EXPECT_EQ(words[0], v.capacity());
  EXPECT_EQ(words[1], reinterpret_cast<uintptr_t>(v.data()));
  EXPECT_EQ(words[2], 1U);
}

TEST_F(VecTest, GrowsGeometricallyAndKeepsItsElements) {
  Vec<uint64_t> v;
  uint64_t resizes = 0;
  uint64_t last_capacity = 0;
  for (uint64_t i = 0; i < 10000; ++i) {
    v.push(i * 3);
    if (v.capacity() != last_capacity) {
      ++resizes;
      last_capacity = v.capacity();
    }
  }
  // Doubling from 4 slots reaches 16384 in 13 changes, the first allocation included, so the bound
  // leaves one to spare. Growth by a fixed small step would exceed it.
  EXPECT_LE(resizes, 14U);
  for (uint64_t i = 0; i < 10000; ++i) ASSERT_EQ(v[i], i * 3);
}

TEST_F(VecTest, NestedArraysReleaseEveryLevel) {
  Vec<Vec<int32_t>> clauses;
  for (int i = 0; i < 50; ++i) {
    Vec<int32_t> clause;
    for (int j = 0; j <= i % 4; ++j) clause.push(j + 1);
    // The cast moves the clause into the outer array, as std::move would. Lengths cycle through 1
    // to 4, so clause 49 has 49 % 4 + 1 = 2 elements.
    clauses.push(static_cast<Vec<int32_t>&&>(clause));
  }
  EXPECT_EQ(clauses[49].size(), 2U);
  // Makes sure there is something for TearDown to find released.
  EXPECT_FALSE(kelp_host::live_blocks().empty());
}

TEST_F(VecTest, EveryOutOfRangeIndexIsAnInternalFailure) {
  Vec<int32_t> v = Vec<int32_t>::filled(3, 9);
  // Reaches the const index operator, which needs the same check.
  const Vec<int32_t>& view = v;
  try {
    (void)v[3];
    FAIL() << "no failure";
  } catch (const InternalFailure& failure) {
    EXPECT_EQ(message_of(failure), "index out of bounds: the len is 3 but the index is 3");
  }
  EXPECT_THROW((void)view[UINT64_MAX], InternalFailure);
  Vec<int32_t> empty;
  EXPECT_THROW((void)empty[0], InternalFailure);
  EXPECT_THROW(empty.pop(), InternalFailure);
}

TEST_F(VecTest, CapacityOverflowIsRaisedBeforeAnyAllocatorCall) {
  // This counter adds up requested bytes and does not drop on release, so the messages still count
  // after their failures are gone.
  uint64_t before = __total_memory_usage;
  const uint64_t limit = 0x7FFFFFFFFFFFFFFFULL;
  EXPECT_THROW(Vec<uint8_t>::zeroed(limit + 1), InternalFailure);
  // That is 2^61 elements of four bytes, 2^63 bytes in all, one past the limit.
  EXPECT_THROW(Vec<int32_t>::with_capacity(limit / 4 + 1), InternalFailure);
  Vec<uint64_t> v;
  v.push(1);
  EXPECT_THROW(v.reserve(UINT64_MAX), InternalFailure);
  // Only the push (4 slots) and the three failures' messages ("capacity overflow") were requested.
  EXPECT_EQ(__total_memory_usage, before + 4 * 8 + 3 * 17);
}

TEST_F(VecTest, ZeroedAndEmptyArraysHoldNoMemoryWhenEmpty) {
  Vec<uint8_t> none = Vec<uint8_t>::zeroed(0);
  EXPECT_EQ(none.capacity(), 0U);
  EXPECT_NE(none.data(), nullptr);  // a dangling, aligned address, never read
  Vec<uint8_t> bytes = Vec<uint8_t>::zeroed(5);
  for (uint8_t b : bytes) EXPECT_EQ(b, 0);
  EXPECT_EQ(bytes.capacity(), 5U);
}

}  // namespace
