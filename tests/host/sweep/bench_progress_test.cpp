// The time left as the progress line shows it, across the units it switches between.
#include <gtest/gtest.h>

#include "host/sweep/bench_progress.h"

namespace {

TEST(BenchProgressTest, DurationsReadAsAPersonWouldSayThem) {
  const std::pair<double, const char*> cases[] = {
      {0, "0.0 s"},    {4.24, "4.2 s"},  {59.94, "59.9 s"},
      {60, "1m00s"},   {185.7, "3m05s"}, {3599.9, "59m59s"},
      {3600, "1h00m"}, {7620, "2h07m"},  {1e300, "277777777777h46m"},
  };
  for (const auto& [seconds, text] : cases) EXPECT_EQ(kelp_host::sweep::format_duration(seconds), text) << seconds;
}

}  // namespace
