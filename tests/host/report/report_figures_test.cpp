// What `kelp report` hands its page for two small sweeps over partly the same seeds: each sweep's
// table figures and sorted solved runs, the virtual best solver worked out by hand, and each
// sweep's share of it.
#include "host/report/report_figures.h"

#include <gtest/gtest.h>

namespace {

using kelp_host::report::NamedSweep;
using kelp_host::sweep::SweepRun;

SweepRun run(uint64_t seed_index, const char* outcome, double seconds, double fuel) {
  SweepRun r;
  r.outcome = outcome;
  r.seed_index = seed_index;
  r.identity = r.instance_key = "seed index " + std::to_string(seed_index);
  r.label = r.instance_label = r.identity;
  r.elapsed_seconds = seconds;
  r.fuel_consumed = fuel;
  r.fuel_budget = 1000;
  return r;
}

TEST(ReportFiguresTest, EachSweepsFiguresAndTheVirtualBestSolverOfThem) {
  NamedSweep a{
      "dir/a.jsonl", "", {run(0, "solved", 0.3, 300), run(1, "unsolved", 0.5, 500), run(2, "solved", 0.1, 100)}};
  NamedSweep b{"b.jsonl", "B", {run(0, "solved", 0.2, 200), run(1, "solved", 0.4, 400), run(3, "unsolved", 0.9, 900)}};
  nlohmann::ordered_json figures = kelp_host::report::report_figures({a, b});

  ASSERT_EQ(figures["sweeps"].size(), 2U);
  const auto& first = figures["sweeps"][0];
  EXPECT_EQ(first["label"], "a");
  EXPECT_EQ(figures["sweeps"][1]["label"], "B");
  EXPECT_EQ(first["runs"], 3);
  EXPECT_DOUBLE_EQ(first["solve_rate"].get<double>(), 2.0 / 3);
  EXPECT_EQ(first["solved_fuel"], nlohmann::ordered_json::array({100.0, 300.0}));
  EXPECT_EQ(first["solved_seconds"], nlohmann::ordered_json::array({0.1, 0.3}));
  EXPECT_DOUBLE_EQ(first["par2_fuel"].get<double>(), (300 + 2000 + 100) / 3.0);
  EXPECT_DOUBLE_EQ(first["fuel_limit"].get<double>(), 1000);

  // Seeds 0..3 between them: 0 solved by both, 1 by B, 2 by a (B lacks it), 3 by neither.
  const auto& vbs = figures["vbs"];
  EXPECT_EQ(vbs["instances"], 4);
  EXPECT_EQ(vbs["instances_solved"], 3);
  EXPECT_EQ(vbs["solved_fuel"], nlohmann::ordered_json::array({100.0, 200.0, 400.0}));
  // The best PAR-2 term per instance: 200, 400, 100, and twice the budget for seed 3.
  EXPECT_DOUBLE_EQ(vbs["par2_fuel"].get<double>(), (200 + 400 + 100 + 2000) / 4.0);
  EXPECT_DOUBLE_EQ(first["share_of_vbs"].get<double>(), 2.0 / 3);
  EXPECT_EQ(figures["instances"]["names"],
            nlohmann::ordered_json::array({"seed index 0", "seed index 1", "seed index 2", "seed index 3"}));
  EXPECT_TRUE(figures["instances"]["cells"][3][0].is_null()) << "a lacks seed 3";
}

}  // namespace
