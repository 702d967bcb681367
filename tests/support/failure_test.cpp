// Internal failures: the report on standard error, the payload in host memory.
#include <gtest/gtest.h>

#include "host/host_allocator.h"
#include "host/process/child_process.h"
#include "support/error.h"
#include "support/failure.h"

namespace {

TEST(FailureTest, ReportNamesTheRaisingLocationAndThePayloadIsReleasedWithTheException) {
  kelp_host::set_strict(true);
  // Usage is compared with this starting value, so memory already in use does not affect the
  // checks.
  int64_t before = __curr_memory_usage;
  uint32_t line = 0;
  try {
    line = __LINE__ + 1;
    kelp_support::raise("cannot sample empty range");
  } catch (const kelp_support::InternalFailure& failure) {
    EXPECT_EQ(std::string(failure.message().data(), failure.message().size()), "cannot sample empty range");
    // The text is 25 characters long, so the payload is charged without a terminator.
    EXPECT_EQ(__curr_memory_usage, before + 25);  // the payload lives in host memory
  }
  // The exception is caught by reference and lives until its handler ends, so the payload can only
  // be gone from here on.
  EXPECT_EQ(__curr_memory_usage, before);
  EXPECT_TRUE(kelp_host::live_blocks().empty());
  EXPECT_TRUE(kelp_host::take_violations().empty());
  kelp_host::set_strict(false);

  // The child process lets the test read what is written to standard error. The exception is
  // swallowed there, so the report has to come from raising it, not from an uncaught exception.
  // The location is taken at this call, which is why the report names this test file.
  auto child = kelp_host::process::run_in_child([](int) {
    try {
      kelp_support::raise_formatted(kelp_support::SourceLocation::current(), "bad %s %d", "value", 42);
    } catch (const kelp_support::InternalFailure&) {
    }
  });
  EXPECT_NE(child.err.find("tests/support/failure_test.cpp:"), std::string::npos) << child.err;
  EXPECT_NE(child.err.find("bad value 42"), std::string::npos) << child.err;
  EXPECT_GT(line, 0U);
}

TEST(FailureTest, ErrorObjectsHaveTheBoundaryLayoutAndReleaseBothBlocks) {
  kelp_host::set_strict(true);
  kelp_support::ErrorHandle error = kelp_support::make_error("Panic occurred calling solve_challenge");
  // The record is read as raw 64-bit words to pin its layout: 38, the text pointer, then 38 again,
  // the length of the message.
  const auto* words = reinterpret_cast<const uint64_t*>(error);
  EXPECT_EQ(words[0], 38U);
  EXPECT_EQ(words[2], 38U);
  // NOLINTNEXTLINE(performance-no-int-to-ptr): the record's second word is its text pointer
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(words[1]), 38), "Panic occurred calling solve_challenge");
  // One block is the record and the other its text; a single release must free both.
  EXPECT_EQ(kelp_host::live_blocks().size(), 2U);
  kelp_support::release_error(error);
  // Releasing null must do nothing.
  kelp_support::release_error(nullptr);
  EXPECT_TRUE(kelp_host::live_blocks().empty());
  EXPECT_TRUE(kelp_host::take_violations().empty());
  kelp_host::set_strict(false);
}

}  // namespace
