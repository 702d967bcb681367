// A sweep's figures on small tables worked out by hand: PAR-2 in time and in fuel, the
// distributions, and what counts as past a limit.
#include "host/sweep/sweep_statistics.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace {

using kelp_host::sweep::SweepRun;
using kelp_host::sweep::SweepStatistics;

SweepRun run(const char* outcome, std::optional<double> seconds, std::optional<double> fuel, double budget) {
  SweepRun r;
  r.outcome = outcome;
  r.elapsed_seconds = seconds;
  r.fuel_consumed = fuel;
  r.fuel_budget = budget;
  return r;
}

TEST(SweepStatisticsTest, Par2CountsASolvedRunPastTheLimitAsTwiceTheLimitAndOutOfFuelAtTheBudget) {
  SweepStatistics s;
  for (const SweepRun& r :
       {run("solved", 1.0, 100, 1000), run("solved", 3.0, 300, 1000), run("unsolved", 2.0, 500, 1000),
        run("out_of_fuel", 4.0, std::nullopt, 1000), run("solved", 6.0, 200, 1000)}) {
    s.add(r);
  }
  s.set_time_limit(5);
  EXPECT_EQ(s.runs(), 5U);
  EXPECT_DOUBLE_EQ(s.solve_rate(), 0.6);
  // 1 + 3 + 10 + 10 + 10 (the third solve took 6 s of a 5 s limit).
  EXPECT_DOUBLE_EQ(s.par2_seconds(), 34.0 / 5);
  // The budget is the fuel limit: 100 + 300 + 2000 + 2000 + 200.
  ASSERT_TRUE(s.fuel_limit());
  EXPECT_DOUBLE_EQ(s.fuel_limit()->value, 1000);
  EXPECT_TRUE(s.fuel_limit()->from_budget);
  EXPECT_DOUBLE_EQ(*s.par2_fuel(), 4600.0 / 5);

  auto outcomes = s.outcomes();
  ASSERT_EQ(outcomes.size(), 3U);
  EXPECT_EQ(outcomes[0].outcome, "solved");
  EXPECT_EQ(outcomes[1].outcome, "unsolved");
  EXPECT_EQ(outcomes[2].outcome, "out_of_fuel");
  // Nearest rank: the median of three is the second, p95 the third.
  EXPECT_DOUBLE_EQ(outcomes[0].elapsed_seconds->median, 3.0);
  EXPECT_DOUBLE_EQ(outcomes[0].elapsed_seconds->p95, 6.0);
  EXPECT_DOUBLE_EQ(outcomes[0].fuel->median, 200);
  EXPECT_FALSE(outcomes[0].fuel_is_budget);
  // An exhausted run's fuel is the budget it used up.
  EXPECT_DOUBLE_EQ(outcomes[2].fuel->max, 1000);
  EXPECT_TRUE(outcomes[2].fuel_is_budget);
}

TEST(SweepStatisticsTest, WithoutABudgetTheFuelLimitIsTheMostAnyRunConsumed) {
  const double unbounded = kelp_host::sweep::kUnboundedBudget;
  SweepStatistics s;
  s.add(run("solved", 0.5, 100, unbounded));
  s.add(run("unsolved", 5.0, 700, unbounded));
  s.add(run("maybe", 0.1, 50, unbounded));  // an outcome of another tool: counted, listed last
  ASSERT_TRUE(s.fuel_limit());
  EXPECT_DOUBLE_EQ(s.fuel_limit()->value, 700);
  EXPECT_FALSE(s.fuel_limit()->from_budget);
  EXPECT_DOUBLE_EQ(*s.par2_fuel(), (100 + 1400 + 1400) / 3.0);
  auto outcomes = s.outcomes();
  ASSERT_EQ(outcomes.size(), 3U);
  EXPECT_EQ(outcomes[2].outcome, "maybe");
  EXPECT_EQ(s.count("maybe"), 1U);
}

TEST(SweepStatisticsTest, DistributionsTakeTheNearestRank) {
  struct Case {
    std::vector<double> values;
    double median, p95, max;
  };
  std::vector<double> twenty;
  for (int i = 20; i >= 1; --i) twenty.push_back(i);
  for (const Case& c :
       {Case{{7}, 7, 7, 7}, Case{{4, 1}, 1, 4, 4}, Case{{5, 1, 4, 2, 3}, 3, 5, 5}, Case{twenty, 10, 19, 20}}) {
    auto d = kelp_host::sweep::distribution_of(c.values);
    ASSERT_TRUE(d);
    EXPECT_DOUBLE_EQ(d->median, c.median);
    EXPECT_DOUBLE_EQ(d->p95, c.p95);
    EXPECT_DOUBLE_EQ(d->max, c.max);
  }
  EXPECT_FALSE(kelp_host::sweep::distribution_of({}));
}

}  // namespace

namespace {

std::vector<double> sorted(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values;
}

}  // namespace

// Whether the values repeat (merged into counts) or not (kept as they come, once merging stops
// paying), and either way across many merges, every value comes back as often as it was added.
TEST(SweepStatisticsTest, CountedValuesGiveBackEveryValueAddedWhetherTheyRepeatOrNot) {
  for (uint64_t distinct : {uint64_t{1}, uint64_t{7}, uint64_t{5000}, uint64_t{1} << 40}) {
    kelp_host::sweep::CountedValues counted;
    std::vector<double> added;
    for (uint64_t k = 0; k < 30000; ++k) {
      double value = static_cast<double>((k * 2654435761U) % distinct) * 0.5;
      counted.add(value);
      added.push_back(value);
    }
    EXPECT_EQ(sorted(counted.values()), sorted(added)) << distinct << " distinct values";
  }
  EXPECT_TRUE(kelp_host::sweep::CountedValues().empty());
}
