// The per-instance records that summaries and reports keep: each instance's runs in the order
// of the lines, across the chunks they are kept in; its label, or none when labels are not kept;
// the fuel an out_of_fuel run used up told apart from fuel consumed.
#include "host/sweep/instance_statistics.h"

#include <gtest/gtest.h>

namespace {

using kelp_host::sweep::InstanceRun;
using kelp_host::sweep::InstanceStatistics;
using kelp_host::sweep::SweepRun;

// The key is the label with "instance " before it, and lookups hash the key. The budget is 1000
// for every run, which is the fuel expected of an out_of_fuel run given none.
SweepRun run(const std::string& instance, const char* outcome, std::optional<double> fuel, double seconds) {
  SweepRun r;
  r.outcome = outcome;
  r.instance_key = "instance " + instance;
  r.instance_label = instance;
  r.fuel_consumed = fuel;
  r.fuel_budget = 1000;
  r.elapsed_seconds = seconds;
  return r;
}

TEST(InstanceStatisticsTest, EachInstanceKeepsItsRunsInTheOrderOfTheLines) {
  InstanceStatistics statistics;
  // Enough runs and instances for several chunks and several growths of the index.
  constexpr int kInstances = 30000;
  // With the rounds outermost, an instance's three runs lie 30000 lines apart and have to be
  // gathered from among all the others. Instance 7 in round 2 gets fuel 207 and 2.5 seconds,
  // unsolved.
  for (int round = 0; round < 3; ++round) {
    for (int k = 0; k < kInstances; ++k) {
      statistics.add(
          run("set/" + std::to_string(k) + ".cnf", k % 2 == 0 ? "solved" : "unsolved", 100.0 * round + k, round + 0.5));
    }
  }
  EXPECT_EQ(statistics.instance_count(), static_cast<size_t>(kInstances));
  EXPECT_TRUE(statistics.repeated());
  std::vector<InstanceRun> runs;
  for (int k : {0, 1, 21845, kInstances - 1}) {
    // The hash is of the whole key, prefix included, not of the label.
    auto found = statistics.find(kelp_host::sweep::hash_identity("instance set/" + std::to_string(k) + ".cnf"));
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(*found, static_cast<size_t>(k)) << "numbered in the order first seen";
    EXPECT_EQ(statistics.label_of(*found), "set/" + std::to_string(k) + ".cnf");
    // `runs` is reused from one instance to the next, so the size of 3 also shows that earlier
    // contents are replaced, not added to.
    statistics.runs_of(*found, runs);
    ASSERT_EQ(runs.size(), 3U);
    for (int round = 0; round < 3; ++round) {
      // Fuel and seconds here are whole numbers and halves, which a double holds exactly, so plain
      // equality will do.
      EXPECT_EQ(runs[round].fuel, 100.0 * round + k);
      EXPECT_EQ(runs[round].elapsed_seconds, round + 0.5);
      EXPECT_EQ(runs[round].answered, k % 2 == 0);
    }
    kelp_host::sweep::InstanceFigures figures;
    statistics.figures_of(*found, figures);
    EXPECT_EQ(figures.solved, k % 2 == 0 ? 3U : 0U);
  }
  EXPECT_FALSE(statistics.find(kelp_host::sweep::hash_identity("instance elsewhere")).has_value());
}

TEST(InstanceStatisticsTest, OutOfFuelCountsItsBudgetAsItsFuelButNotAsFuelConsumed) {
  InstanceStatistics statistics;
  statistics.add(run("a", "out_of_fuel", std::nullopt, 1));
  statistics.add(run("b", "crashed", std::nullopt, 1));
  statistics.add(run("c", "solved", 0, 1));
  // Pairs of fuel and fuel consumed, in the order added. Only the out_of_fuel run has its budget
  // stand in for the missing figure; the crashed run has neither, and a consumed 0 stays 0 rather
  // than counting as missing.
  std::vector<std::pair<std::optional<double>, std::optional<double>>> expected = {
      {1000, std::nullopt}, {std::nullopt, std::nullopt}, {0, 0}};
  std::vector<InstanceRun> runs;
  for (size_t k = 0; k < expected.size(); ++k) {
    statistics.runs_of(k, runs);
    ASSERT_EQ(runs.size(), 1U);
    EXPECT_EQ(runs[0].fuel, expected[k].first) << k;
    EXPECT_EQ(runs[0].fuel_consumed, expected[k].second) << k;
  }
  // Read again because the loop left the last instance's run in `runs`. A run holds its outcome in
  // a form that only the statistics turn back into a name.
  statistics.runs_of(0, runs);
  EXPECT_EQ(statistics.outcome_name(runs[0].outcome), "out_of_fuel");
  EXPECT_FALSE(statistics.repeated());
}

TEST(InstanceStatisticsTest, LabelsLongerThanAChunkOrNotKeptAtAll) {
  InstanceStatistics kept;
  // 3 MiB, with a short label on either side to show that the long one disturbs neither its
  // predecessor nor its successor.
  std::string long_label(3 << 20, 'x');
  kept.add(run("short", "solved", 1, 1));
  kept.add(run(long_label, "solved", 1, 1));
  kept.add(run("after", "solved", 1, 1));
  EXPECT_EQ(kept.label_of(0), "short");
  EXPECT_EQ(kept.label_of(1), long_label);
  EXPECT_EQ(kept.label_of(2), "after");

  InstanceStatistics unlabelled;
  // Set before the first run is added, so that no label has been stored yet.
  unlabelled.set_keep_labels(false);
  unlabelled.add(run("short", "solved", 1, 1));
  unlabelled.add(run("short", "solved", 2, 1));
  // Runs are still matched by their key without labels: both land in one instance, whose label
  // reads as empty.
  EXPECT_EQ(unlabelled.instance_count(), 1U);
  EXPECT_EQ(unlabelled.label_of(0), "");
  EXPECT_EQ(unlabelled.runs_of(0), 2U);
}

}  // namespace
