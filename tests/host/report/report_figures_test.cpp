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

// A file run on several seeds: its cell names the outcome of all its runs (every one solved,
// some, or the commonest other, the first by name of those as common), the median fuel to solve
// with runs not solved ranked last, the mean PAR-2 term and the run-length distribution.
TEST(ReportFiguresTest, RunsOnSeveralSeedsGatherIntoOneCellPerFile) {
  auto on_file = [](const char* file, uint64_t seed, const char* outcome, double fuel) {
    SweepRun r = run(seed, outcome, 0.5, fuel);
    r.instance_key = std::string("instance ") + file;
    r.instance_label = file;
    r.identity = r.instance_key + ", seed index " + std::to_string(seed);
    return r;
  };
  NamedSweep files{
      "files.jsonl",
      "",
      {on_file("a.cnf", 0, "solved", 300), on_file("b.cnf", 0, "solved", 200), on_file("c.cnf", 0, "timeout", 900),
       on_file("a.cnf", 1, "solved", 100), on_file("b.cnf", 1, "crashed", 900), on_file("c.cnf", 1, "crashed", 900),
       on_file("b.cnf", 2, "timeout", 900), on_file("c.cnf", 2, "timeout", 900), on_file("c.cnf", 3, "crashed", 900)}};
  nlohmann::ordered_json figures = kelp_host::report::report_figures({files});
  EXPECT_EQ(figures["instances"]["names"], nlohmann::ordered_json::array({"a.cnf", "b.cnf", "c.cnf"}));
  const auto& cells = figures["instances"]["cells"];
  using J = nlohmann::ordered_json;
  EXPECT_EQ(cells[0][0], J::parse(R"(["solved",100.0,0.5,200.0,0.5,2,2,true,[[100.0,0.5],[300.0,1.0]]])"));
  // The median falls on a run not solved; the fuel limit is the budget, 1000.
  EXPECT_EQ(cells[1][0], J::parse(R"(["partly solved",null,null,1400.0,40.166666666666664,3,1,false,[[200.0,)"
                                  R"(0.3333333333333333]]])"));
  EXPECT_EQ(cells[2][0][0], "crashed");
  EXPECT_EQ(figures["sweeps"][0]["instances_solved"], 1);
  EXPECT_EQ(figures["sweeps"][0]["repeated"], true);
}

}  // namespace
