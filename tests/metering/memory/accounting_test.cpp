// The memory counters in front of every allocator call, on the accounting layer directly.
#include <gtest/gtest.h>

#include "host/host_allocator.h"
#include "host/process/child_process.h"
#include "host/process/fd_io.h"
#include "kelp/plugin_abi.h"
#include "metering/memory/accounting.h"

namespace {

// One snapshot of the three counters, so that a test compares them together. Current and peak are
// signed because releases can take the current count below zero.
struct Counters {
  int64_t current;
  uint64_t total;
  int64_t peak;
  bool operator==(const Counters&) const = default;
};

Counters counters() { return {__curr_memory_usage, __total_memory_usage, __max_memory_usage}; }

class AccountingTest : public ::testing::Test {
 protected:
  // The counters are globals that outlive a test, and total and peak do not fall when blocks are
  // released, so each test starts from zero.
  void SetUp() override {
    __curr_memory_usage = 0;
    __total_memory_usage = 0;
    __max_memory_usage = 0;
  }
};

TEST_F(AccountingTest, AllocationsAddAndReleasesSubtractOnlyTheCurrentCount) {
  void* a = kelp_metering::allocate(100, 8);
  void* b = kelp_metering::allocate_zeroed(50, 1);
  EXPECT_EQ(counters(), (Counters{150, 150, 150}));
  kelp_metering::release(b, 50, 1);
  EXPECT_EQ(counters(), (Counters{100, 150, 150}));
  kelp_metering::release(a, 100, 8);
  EXPECT_EQ(counters(), (Counters{0, 150, 150}));
}

TEST_F(AccountingTest, ResizeCountsTheDifferenceAndOnlyGrowthAddsToTheTotal) {
  void* block = kelp_metering::allocate(100, 4);
  // Shrinking by 60 lowers only the current count; total and peak stay at 100.
  block = kelp_metering::reallocate(block, 100, 4, 40);
  EXPECT_EQ(counters(), (Counters{40, 100, 100}));
  // Growth adds the difference, not the new size: the total goes from 100 to 160.
  block = kelp_metering::reallocate(block, 40, 4, 100);
  EXPECT_EQ(counters(), (Counters{100, 160, 100}));  // back at the old peak, not above it
  block = kelp_metering::reallocate(block, 100, 4, 130);
  EXPECT_EQ(counters(), (Counters{130, 190, 130}));
  kelp_metering::release(block, 130, 4);
}

TEST_F(AccountingTest, ReleasingAHostBlockGoesNegativeAndANegativeCountNeverRaisesThePeak) {
  void* host_block = __host_alloc(64, 1);  // made by the host: never added
  kelp_metering::release(host_block, 64, 1);
  EXPECT_EQ(counters(), (Counters{-64, 0, 0}));
  void* small = kelp_metering::allocate(40, 1);
  EXPECT_EQ(counters(), (Counters{-24, 40, 0}));
  // -24 + 100 = 76 is the first count above the peak of 0, so the peak follows the current count
  // and not the total of 140.
  void* large = kelp_metering::allocate(100, 1);
  EXPECT_EQ(counters(), (Counters{76, 140, 76}));
  kelp_metering::release(small, 40, 1);
  kelp_metering::release(large, 100, 1);
}

TEST_F(AccountingTest, AFailedAllocationKeepsItsAmountsAndCallsTheHandlerWithTheRequest) {
  // The handler ends its process, so the failure runs in a child and the counters come back as
  // text.
  auto child = kelp_host::process::run_in_child([](int result_fd) {
    // A static needs no capture, so the captureless handler can still write to the result channel.
    static int fd = result_fd;
    kelp_host::set_allocation_failure_handler([](uint64_t size, uint64_t align) {
      char line[128];
      int n = std::snprintf(line, sizeof line, "%llu %llu %lld %llu %lld", static_cast<unsigned long long>(size),
                            static_cast<unsigned long long>(align), static_cast<long long>(__curr_memory_usage),
                            static_cast<unsigned long long>(__total_memory_usage),
                            static_cast<long long>(__max_memory_usage));
      kelp_host::process::write_all(fd, line, static_cast<uint64_t>(n));
      std::_Exit(3);
    });
    void* kept = kelp_metering::allocate(10, 1);
    // Set after the first allocation, so that the 1000-byte request is the one refused.
    kelp_host::fail_allocation(1);
    kelp_metering::allocate(1000, 16);
    kelp_metering::release(kept, 10, 1);  // never reached
  });
  EXPECT_TRUE(child.exited);
  EXPECT_EQ(child.exit_status, 3);
  // Size, alignment, current, total, peak: 10 kept + 1000 refused = 1010 in each counter, as the
  // refused amount is not taken back.
  EXPECT_EQ(child.result, "1000 16 1010 1010 1010");
}

TEST_F(AccountingTest, AFailedResizeReportsTheNewSize) {
  auto child = kelp_host::process::run_in_child([](int) {
    void* block = kelp_metering::allocate(8, 8);
    kelp_host::fail_allocation(1);
    // The request reported is the full 4096 bytes, not the growth of 4088. This test sets no
    // handler, so the host's own ends the child.
    kelp_metering::reallocate(block, 8, 8, 4096);
  });
  EXPECT_EQ(child.exit_status, KELP_EXIT_ALLOCATION_FAILURE);
  EXPECT_NE(child.err.find("allocation of 4096 bytes (alignment 8) failed"), std::string::npos) << child.err;
}

}  // namespace
