// The runner's generation: a track whose instance cannot be held ends the process as a failed
// host allocation does, with its line on standard error rather than lost with the generator's
// quieted reports.
#include "host/run/generate.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "host/process/child_process.h"
#include "kelp/plugin_abi.h"

namespace {

TEST(GenerateTest, ATrackTooLargeForMemoryEndsWithItsLine) {
  const kelp_host::Seed seed{2};
  kelp_host::process::ChildResult child = kelp_host::process::run_in_child([&](int) {
    // 2e9 variables at the widest density: far more bytes than any machine has.
    kelp_host::run::generate_instance(seed, {2000000000, UINT32_MAX});
  });
  EXPECT_TRUE(child.exited);
  EXPECT_EQ(child.exit_status, KELP_EXIT_ALLOCATION_FAILURE);
  EXPECT_NE(child.err.find("the instance does not fit in memory: an allocation of"), std::string::npos) << child.err;
  EXPECT_EQ(std::count(child.err.begin(), child.err.end(), '\n'), 1) << child.err;

  kelp_host::Instance small = kelp_host::run::generate_instance(seed, {5, 1000});
  EXPECT_EQ(small.clauses.size(), 5U);
  EXPECT_EQ(small.clauses.literals().size(), 15U);
}

}  // namespace
