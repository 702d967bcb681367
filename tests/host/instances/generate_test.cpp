// The runner's generation: a track whose instance cannot be held is refused before the generator
// allocates for it; an instance is one literal arena.
#include "host/instances/generate.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(GenerateTest, ATrackTooLargeForMemoryIsRefusedBeforeAnyAllocation) {
  const kelp_host::Seed seed{2};
  // 2e9 variables at the widest density: far more bytes than any machine has.
  try {
    kelp_host::instances::generate_instance(seed, {2000000000, UINT32_MAX});
    ADD_FAILURE() << "generated";
  } catch (const kelp_host::instances::GenerationError& error) {
    EXPECT_NE(std::string(error.what()).find("needs about"), std::string::npos) << error.what();
  }

  kelp_host::Instance small = kelp_host::instances::generate_instance(seed, {5, 1000});
  EXPECT_EQ(small.clauses.size(), 5U);
  EXPECT_EQ(small.clauses.literals().size(), 15U);
}

}  // namespace
