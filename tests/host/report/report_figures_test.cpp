// What `kelp report` hands its page for two small sweeps over the same seeds: each sweep's table
// figures and sorted solved runs, and the scatter of the instances both ran.
#include "host/report/report_figures.h"

#include <gtest/gtest.h>

namespace {

using kelp_host::report::NamedSweep;
using kelp_host::sweep::SweepRun;

SweepRun run(uint64_t seed_index, const char* outcome, double seconds, double fuel) {
  SweepRun r;
  r.outcome = outcome;
  r.seed_index = seed_index;
  r.identity = "seed index " + std::to_string(seed_index);
  r.label = r.identity;
  r.elapsed_seconds = seconds;
  r.fuel_consumed = fuel;
  r.fuel_budget = 1000;
  return r;
}

TEST(ReportFiguresTest, EachSweepsFiguresAndTheScatterOfTheInstancesBothRan) {
  NamedSweep a{"dir/a.jsonl", {run(0, "solved", 0.3, 300), run(1, "unsolved", 0.5, 500), run(2, "solved", 0.1, 100)}};
  NamedSweep b{"b.jsonl", {run(0, "solved", 0.2, 200), run(1, "solved", 0.4, 400), run(3, "unsolved", 0.9, 900)}};
  nlohmann::ordered_json figures = kelp_host::report::report_figures({a, b});

  ASSERT_EQ(figures["sweeps"].size(), 2U);
  const auto& first = figures["sweeps"][0];
  EXPECT_EQ(first["name"], "dir/a.jsonl");
  EXPECT_EQ(first["runs"], 3);
  EXPECT_DOUBLE_EQ(first["solve_rate"].get<double>(), 2.0 / 3);
  EXPECT_EQ(first["solved_fuel"], nlohmann::ordered_json::array({100.0, 300.0}));
  EXPECT_EQ(first["solved_seconds"], nlohmann::ordered_json::array({0.1, 0.3}));
  EXPECT_DOUBLE_EQ(first["par2_fuel"].get<double>(), (300 + 2000 + 100) / 3.0);
  EXPECT_DOUBLE_EQ(first["fuel_limit"].get<double>(), 1000);

  // Seeds 0 and 1 are in both; 2 and 3 in one only. A point's fuel is its PAR-2 term.
  ASSERT_EQ(figures["scatters"].size(), 1U);
  const auto& points = figures["scatters"][0]["points"];
  ASSERT_EQ(points.size(), 2U);
  EXPECT_EQ(points[0]["instance"], "seed index 0");
  EXPECT_EQ(points[0]["solved"], "both");
  EXPECT_DOUBLE_EQ(points[0]["x"].get<double>(), 300);
  EXPECT_DOUBLE_EQ(points[0]["y"].get<double>(), 200);
  EXPECT_EQ(points[1]["solved"], "y");
  EXPECT_DOUBLE_EQ(points[1]["x"].get<double>(), 2000);
}

}  // namespace
