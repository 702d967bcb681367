// `kelp summarize`: the figures per outcome and the PAR-2 scores on lines whose figures are
// known, the check that lines form one whole sweep, and the same summary from `kelp bench`.
#include <gtest/gtest.h>

#include <sstream>

#include "cli_harness.h"

namespace kelp_cli_test {
namespace {

// The track the sweeps below run on, whether real `kelp bench` runs or hand-made sweep records;
// keeping them on one track lets two of them differ in their seeds alone.
const std::string kTinyTrack = "variable_count=50,clauses_per_thousand_variables=450";

// Builds one line as `kelp bench` would write it, so that a test can fix each figure. Fuel and
// budget are JSON values because a run may have none, which is passed as null and written as null.
// The wall time is set 1 ms above the elapsed time, so a summary that took the wrong one of the
// two would miss the exact figures expected.
std::string line(const std::string& outcome, double elapsed, const nlohmann::json& fuel, const nlohmann::json& budget,
                 int index, const nlohmann::json& sweep = nullptr) {
  nlohmann::json j = {{"seed_index", index},   {"outcome", outcome},         {"fuel_budget", budget},
                      {"fuel_consumed", fuel}, {"elapsed_seconds", elapsed}, {"wall_seconds", elapsed + 0.001}};
  // The key is left out rather than written as null, so a line without a sweep record looks like
  // one that has nothing to check for completeness.
  if (!sweep.is_null()) j["sweep"] = sweep;
  return j.dump() + "\n";
}

// Feeds the lines through standard input ("-") and parses what comes back. It expects exit status
// 0, so it suits lines that form a whole sweep or carry no sweep record; tests of incomplete
// sweeps call kelp directly.
nlohmann::json summary_json(const std::string& lines, const std::vector<std::string>& more = {}) {
  std::vector<std::string> args = {"summarize", "-", "--json"};
  args.insert(args.end(), more.begin(), more.end());
  CliResult result = kelp(args, lines);
  EXPECT_EQ(result.status, 0) << result.err;
  return nlohmann::json::parse(result.out);
}

TEST(SummarizeTest, Par2InCpuTimeWhenAskedAndUsagePerOutcome) {
  // Two solved runs: 1 s and 2 s elapsed, 4 s and 0.5 s of CPU time (a run of several threads,
  // one that waited); one without CPU time counts as not solved in time.
  auto with_usage = [](int index, double elapsed, const nlohmann::json& cpu) {
    // The peak memory grows with the index, 1, 2 and 3 MiB for indices 0 to 2, so the maximum
    // shows which run it came from.
    nlohmann::json j = {{"seed_index", index},
                        {"outcome", "solved"},
                        {"elapsed_seconds", elapsed},
                        {"wall_seconds", elapsed},
                        {"peak_memory_bytes", (index + 1) << 20}};
    // A run without a CPU figure has no such key at all, which is the case the third line below
    // stands for.
    if (!cpu.is_null()) j["cpu_seconds"] = cpu;
    return j.dump() + "\n";
  };
  std::string lines = with_usage(0, 1, 4) + with_usage(1, 2, 0.5) + with_usage(2, 1, nullptr);
  // By elapsed time all three runs are within 3 s, so PAR-2 is their plain mean, 4/3 s.
  nlohmann::json elapsed = summary_json(lines, {"--time-limit", "3"});
  EXPECT_EQ(elapsed["par2_time"], "elapsed");
  EXPECT_DOUBLE_EQ(elapsed["par2_seconds"].get<double>(), (1 + 2 + 1) / 3.0);
  // By CPU time the first run (4 s) is past the limit and the third has no figure, so both cost
  // twice the limit, 6 s. Only the second keeps its own 0.5 s, which gives 12.5/3.
  nlohmann::json cpu = summary_json(lines, {"--time-limit", "3", "--cpu-time"});
  EXPECT_EQ(cpu["par2_time"], "cpu");
  EXPECT_DOUBLE_EQ(cpu["par2_seconds"].get<double>(), (6 + 0.5 + 6) / 3.0);
  // The limit affects the PAR-2 score but not the usage figures: the 4 s run still sets the
  // maximum here.
  EXPECT_EQ(cpu["outcomes"]["solved"]["cpu_seconds"]["max"], 4.0);
  EXPECT_EQ(cpu["outcomes"]["solved"]["peak_memory_bytes"]["max"], 3 << 20);
  CliResult text = kelp({"summarize", "-", "--time-limit", "3", "--cpu-time"}, lines);
  EXPECT_NE(text.out.find("(time limit 3 s of CPU time, --time-limit)"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("  peak memory (MiB)"), std::string::npos) << text.out;
}

TEST(SummarizeTest, FiguresPerOutcomeAndPar2InTimeAndFuel) {
  const int64_t kBudget = 1000;
  // Solved runs take 1, 2, 3 and 7 s; 7 s is beyond the 5 s limit and so counts as unsolved.
  std::string lines = line("solved", 1, 100, kBudget, 0) + line("solved", 2, 200, kBudget, 1) +
                      line("solved", 3, 300, kBudget, 2) + line("solved", 7, 400, kBudget, 3) +
                      line("unsolved", 5, 900, kBudget, 4) + line("out_of_fuel", 0.5, nullptr, kBudget, 5) +
                      line("timeout", 9, nullptr, kBudget, 6) + line("crashed", 0.1, nullptr, nullptr, 7);
  nlohmann::json s = summary_json(lines, {"--time-limit", "5"});
  EXPECT_EQ(s["runs"], 8);
  EXPECT_EQ(s["solve_rate"], 0.5);
  EXPECT_EQ(s["time_limit_seconds"], 5.0);
  EXPECT_EQ(s["solved_past_time_limit"], 1) << "solved, but not within the limit";
  // Five of the eight runs cost 2 * 5 s: the four that were not solved and the one solved in 7 s.
  // With 1 + 2 + 3 that makes 56/8 = 7 s, the score the text output shows further down.
  EXPECT_DOUBLE_EQ(s["par2_seconds"].get<double>(), (1 + 2 + 3 + 5 * 10.0) / 8);
  EXPECT_EQ(s["fuel_limit"], 1000.0);
  EXPECT_EQ(s["fuel_limit_is_budget"], true);
  // The time limit plays no part in the fuel score, so the run solved in 7 s keeps its 400. The
  // other four cost twice the budget whatever they consumed, including the unsolved run at 900 and
  // the crashed one without a budget: 9000/8 = 1125.
  EXPECT_DOUBLE_EQ(s["par2_fuel"].get<double>(), (100 + 200 + 300 + 400 + 4 * 2000.0) / 8);
  const auto& solved = s["outcomes"]["solved"];
  EXPECT_EQ(solved["runs"], 4);
  EXPECT_EQ(solved["share"], 0.5);
  // Percentiles are values that occurred, not interpolated ones. Of 1, 2, 3 and 7 the median is
  // the second, 2 (interpolation would give 2.5), and p95 falls on the fourth, 7.
  EXPECT_EQ(solved["elapsed_seconds"], (nlohmann::json{{"median", 2.0}, {"p95", 7.0}, {"max", 7.0}}));
  EXPECT_EQ(solved["fuel"], (nlohmann::json{{"median", 200.0}, {"p95", 400.0}, {"max", 400.0}}));
  // Out-of-fuel runs return no fuel figure: theirs is the budget they used up, and says so.
  EXPECT_EQ(s["outcomes"]["out_of_fuel"]["fuel"]["max"], 1000.0);
  EXPECT_EQ(s["outcomes"]["out_of_fuel"]["fuel_is_budget"], true);
  // With neither fuel nor budget on its line there is nothing to stand in for the figure, so it
  // stays null instead of becoming 0.
  EXPECT_EQ(s["outcomes"]["crashed"]["fuel"], nullptr);
  EXPECT_EQ(s["outcomes"]["timeout"]["runs"], 1) << "outcomes are open-ended";
  EXPECT_EQ(s["complete"], true);

  // The limit given wins; then the sweep's --timeout, recorded in its lines; then the limit the
  // plugin declares; then the runner's own deadline. A run solved in 9 s under --timeout 30 is solved.
  struct LimitCase {
    nlohmann::json sweep;  // its limits
    std::vector<std::string> options;
    double limit;
    const char* source;
    uint64_t past;  // of runs solved in 1 and 9 s
  };
  // Each row adds or removes one source, to show the order of precedence. The third has both a
  // timeout and a plugin limit and takes the timeout; in the fourth the timeout is null, which
  // counts as not given, so the plugin's 5 s applies.
  const std::vector<LimitCase> limit_cases = {
      {nlohmann::json::object(), {}, 30, "default", 0},
      {{{"timeout_seconds", 30}}, {}, 30, "timeout", 0},
      {{{"timeout_seconds", 30}, {"plugin_time_limit_seconds", 5}}, {}, 30, "timeout", 0},
      {{{"timeout_seconds", nullptr}, {"plugin_time_limit_seconds", 5}}, {}, 5, "plugin", 1},
      {{{"timeout_seconds", 30}}, {"--time-limit", "8"}, 8, "given", 1},
  };
  for (const LimitCase& c : limit_cases) {
    SCOPED_TRACE(c.sweep.dump() + (c.options.empty() ? "" : " --time-limit"));
    // The record has to agree with the two lines made from it: the seed range excludes its end, so
    // 0..2 means indices 0 and 1. Otherwise the sweep would be incomplete and summary_json would
    // see a failing exit status.
    nlohmann::json sweep = {{"plugin", "p.so"}, {"track", kTinyTrack}, {"seeds", "0..2"}, {"runs", 2}};
    sweep.update(c.sweep);
    nlohmann::json timed =
        summary_json(line("solved", 1, 10, kBudget, 0, sweep) + line("solved", 9, 20, kBudget, 1, sweep), c.options);
    EXPECT_EQ(timed["time_limit_seconds"], c.limit);
    EXPECT_EQ(timed["time_limit_source"], c.source);
    EXPECT_EQ(timed["solved_past_time_limit"], c.past);
    // The 9 s run costs its own time when within the limit, (1 + 9)/2 = 5, and twice the limit
    // when past it: 5.5 for a limit of 5 s, 8.5 for 8 s.
    EXPECT_DOUBLE_EQ(timed["par2_seconds"].get<double>(), (1 + (c.past != 0 ? 2 * c.limit : 9)) / 2);
  }

  // An unbounded budget: the fuel limit is the most any run consumed.
  const int64_t kUnbounded = INT64_MAX;
  // INT64_MAX stands for no budget. Doubling it as a penalty would be meaningless, so the largest
  // consumption, 5000, becomes the limit and the unsolved run costs 10000: (100 + 10000)/2 = 5050.
  nlohmann::json unbounded =
      summary_json(line("solved", 1, 100, kUnbounded, 0) + line("unsolved", 5, 5000, kUnbounded, 1));
  EXPECT_EQ(unbounded["fuel_limit"], 5000.0);
  EXPECT_EQ(unbounded["fuel_limit_is_budget"], false);
  EXPECT_DOUBLE_EQ(unbounded["par2_fuel"].get<double>(), (100 + 10000.0) / 2);

  // The table and CSV carry the same figures; CSV quotes what needs it.
  CliResult text = kelp({"summarize", "-", "--time-limit", "5"}, lines);
  // The known outcomes are listed even at zero, as errors are here, while one outside that set,
  // such as timeout, follows them under its own name.
  EXPECT_EQ(text.out.substr(0, text.out.find('\n')),
            "runs 8: solved 4, unsolved 1, errors 0, out of fuel 1, crashed 1, timeout 1");
  EXPECT_NE(text.out.find(
                "solve rate 50.0%; PAR-2 7.000 s (time limit 5 s, --time-limit); fuel PAR-2 1125 (fuel limit 1000, the "
                "budget)\nsolved past the time limit: 1 run, unsolved for PAR-2 (solved for the solve rate)\n"),
            std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("  fuel (budget used up)"), std::string::npos) << text.out;
  // The outcome name is free text from the input; here it is an escape sequence that would clear a
  // terminal. The summary must show it in escaped form.
  CliResult control = kelp({"summarize", "-"}, line("\x1b[2J", 1, 1, kBudget, 0));
  EXPECT_EQ(control.out.find('\x1b'), std::string::npos) << "names from the lines send no control bytes to a terminal";
  EXPECT_NE(control.out.find("\\x1b[2J: 1 run, 100.0%"), std::string::npos) << control.out;
  // A ninth run with a comma and quotes in its outcome name tests the quoting. It also changes the
  // shares: four solved runs are now 4/9 of all, not one half.
  CliResult csv = kelp({"summarize", "-", "--csv"}, lines + line("a \"b\", c", 1, 1, kBudget, 8));
  std::istringstream rows(csv.out);
  std::vector<std::string> all;
  for (std::string row; std::getline(rows, row);) all.push_back(row);
  // One header, six outcomes and the closing row for all runs.
  ASSERT_EQ(all.size(), 8U) << csv.out;
  // The empty fields at the end belong to figures these lines do not carry; they stay in place so
  // that each row has the same columns.
  EXPECT_EQ(all[1], "solved,4,0.4444444444444444,2.0,7.0,7.0,200.0,400.0,400.0,,,,,,");
  // The comma forces quotes around the field, and the quotes inside it are doubled.
  EXPECT_EQ(all[5].substr(0, 15), "\"a \"\"b\"\", c\",1,");
  EXPECT_EQ(all[7].substr(0, 8), "all,9,1,");
  // Two output formats at once are a usage error, status 2, as distinct from the 1 given for an
  // incomplete sweep.
  EXPECT_EQ(kelp({"summarize", "-", "--csv", "--json"}, lines).status, 2);
}

class WholeSweepTest : public ::testing::Test {
 protected:
  // One sweep of 12 seeds, whole and in three shards, and another one of two seeds; budgets bound every run, so each
  // line is fixed by its seed.
  static void SetUpTestSuite() {
    // Shard k of 3 takes the seed indices that leave remainder k when divided by 3: shard 0 has 0,
    // 3, 6, 9, shard 1 has 1, 4, 7, 10 and shard 2 has 2, 5, 8, 11. The expected messages below
    // list these indices, so another way of sharding would change them.
    for (int k = 0; k < 3; ++k) {
      shards_[k] = scratch_file("whole-" + std::to_string(k) + ".jsonl");
      CliResult shard = kelp({"bench", KELP_PLUGIN_PATH, "--track", kTinyTrack, "--seeds", "0..12", "--fuel", "3000000",
                              "--shard", std::to_string(k) + "/3", "--out", shards_[k]});
      ASSERT_EQ(shard.status, 0) << shard.err;
    }
    whole_ = scratch_file("whole.jsonl");
    ASSERT_EQ(kelp({"bench", KELP_PLUGIN_PATH, "--track", kTinyTrack, "--seeds", "0..12", "--fuel", "3000000", "--out",
                    whole_})
                  .status,
              0);
    // Same track and fuel as the first sweep, with seeds that start where it ends, so the seed
    // range is what tells the two apart.
    other_ = scratch_file("other.jsonl");
    ASSERT_EQ(kelp({"bench", KELP_PLUGIN_PATH, "--track", kTinyTrack, "--seeds", "12..14", "--fuel", "3000000", "--out",
                    other_})
                  .status,
              0);
  }
  static std::string shards_[3];
  static std::string whole_;
  static std::string other_;
};
std::string WholeSweepTest::shards_[3];
std::string WholeSweepTest::whole_;
std::string WholeSweepTest::other_;

TEST_F(WholeSweepTest, LinesThatAreNotOneWholeSweepAreReportedWithExitStatusOne) {
  std::string first_line = read_file(shards_[0]).substr(0, read_file(shards_[0]).find('\n') + 1);
  // The stray line keeps the sweep record of the shard it was copied from, so it counts as part of
  // the same sweep. Its index 40 lies outside 0..12, and the changed seed keeps it from looking
  // like a repeat of the original run.
  nlohmann::json stray = nlohmann::json::parse(first_line);
  stray["seed_index"] = 40;
  stray["seed"] = std::string(64, 'f');
  std::string outside = scratch_file("outside.jsonl", stray.dump() + "\n");
  struct Case {
    const char* what;
    std::vector<std::string> files;
    int status;
    // A part of the expected message, searched for in standard error; it is left empty for whole
    // sweeps, which must print nothing there.
    std::string problem;
  };
  // The counts follow from four runs per shard. One shard alone leaves 12 - 4 = 8 missing, of
  // which the message names five before the dots; a shard given twice, or beside the whole sweep,
  // repeats its four.
  const std::vector<Case> cases = {
      {"every shard", {shards_[0], shards_[1], shards_[2]}, 0, ""},
      {"the unsharded sweep", {whole_}, 0, ""},
      {"a shard missing",
       {shards_[0], shards_[2]},
       1,
       "4 of the sweep's 12 runs are missing (seed indices 1, 4, 7, 10)"},
      {"one shard alone", {shards_[1]}, 1, "8 of the sweep's 12 runs are missing (seed indices 0, 2, 3, 5, 6, ...)"},
      {"a shard twice",
       {shards_[0], shards_[1], shards_[2], shards_[2]},
       1,
       "4 instance(s) run more than once (seed index 2 (2 runs), seed index 5 (2 runs), seed index 8 (2 runs), seed "
       "index 11 (2 runs))"},
      {"the sweep and one of its shards",
       {whole_, shards_[0]},
       1,
       "4 instance(s) run more than once (seed index 0 (2 runs), "},
      {"two sweeps", {whole_, other_}, 1, "the lines come from 2 different sweeps ("},
      {"a line from outside the sweep",
       {shards_[0], shards_[1], shards_[2], outside},
       1,
       "1 seed index(es) lie outside the sweep's seeds 0..12 (40)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = {"summarize"};
    args.insert(args.end(), c.files.begin(), c.files.end());
    CliResult result = kelp(args);
    EXPECT_EQ(result.status, c.status) << result.err;
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(result.out.rfind("runs ", 0), 0U) << "the summary is printed all the same";
    if (c.status == 0) {
      EXPECT_EQ(result.err, "");
    } else {
      EXPECT_EQ(line_count(result.err), 1) << result.err;
      EXPECT_EQ(result.err.rfind("kelp: error: not one whole sweep: ", 0), 0U) << result.err;
      EXPECT_NE(result.err.find(c.problem), std::string::npos) << result.err;
    }
  }
  // With JSON output the incompleteness shows both in the exit status and in the report, which is
  // still printed.
  CliResult json = kelp({"summarize", "--json", shards_[0], shards_[2]});
  EXPECT_EQ(json.status, 1);
  EXPECT_EQ(nlohmann::json::parse(json.out)["complete"], false);

  CliResult empty = kelp({"summarize", scratch_file("empty.jsonl", "\n")});
  EXPECT_EQ(empty.status, 1);
  EXPECT_EQ(empty.out, "");
  EXPECT_NE(empty.err.find("kelp: error: no lines of `kelp bench` in "), std::string::npos) << empty.err;
  // The second line is valid JSON, but its outcome is a number. Such input is refused with status
  // 2 and its line number, rather than summarized without that line.
  CliResult foreign = kelp({"summarize", "-"}, first_line + "{\"outcome\": 3}\n");
  EXPECT_EQ(foreign.status, 2);
  EXPECT_NE(foreign.err.find("-: line 2: expected a JSON line of `kelp bench`"), std::string::npos) << foreign.err;
}

TEST_F(WholeSweepTest, BenchPrintsTheSummaryThatSummarizeMakesOfItsLines) {
  for (const char* format : {"--json", "--csv"}) {
    SCOPED_TRACE(format);
    std::string out = scratch_file(std::string("formats") + format + ".jsonl");
    CliResult to_file = kelp({"bench", KELP_PLUGIN_PATH, "--track", kTinyTrack, "--seeds", "0..12", "--fuel", "3000000",
                              "--jobs", "2", "--out", out, format});
    ASSERT_EQ(to_file.status, 0) << to_file.err;
    CliResult summary = kelp({"summarize", out, format});
    ASSERT_EQ(summary.status, 0) << summary.err;
    // The lines hold measured times that differ from one sweep to the next, so the outputs can be
    // equal only if both summaries come from the same run; a second `kelp bench` could not be
    // compared this way.
    EXPECT_EQ(to_file.out, summary.out);
    CliResult to_stdout = kelp({"bench", KELP_PLUGIN_PATH, "--track", kTinyTrack, "--seeds", "0..3", format});
    ASSERT_EQ(to_stdout.status, 0);
    // Without --out, standard output is taken by the lines themselves. The format is compared as a
    // std::string because comparing the bare pointers would not compare the text.
    EXPECT_NE(to_stdout.err.find(format == std::string("--json") ? "{\"runs\":3," : "outcome,runs,share,"),
              std::string::npos)
        << "without --out the summary goes to standard error";
  }
}

}  // namespace
}  // namespace kelp_cli_test

namespace kelp_cli_test {
namespace {

// A plugin whose help text declares its limit ("time limit: 7 s"): its sweeps record it, and
// PAR-2 takes it when no --timeout was given.
TEST(SummarizeTest, TheTimeLimitAPluginDeclaresIsRecordedAndTakenWithoutTimeout) {
  for (bool timeout : {false, true}) {
    std::vector<std::string> args = {"bench", KELP_MISBEHAVING_PLUGIN_PATH, "--track", kTinyTrack, "--seeds", "0..2"};
    if (timeout) args.insert(args.end(), {"--timeout", "12"});
    CliResult sweep = kelp(args);
    ASSERT_EQ(sweep.status, 0) << sweep.err;
    // The declared 7 s is recorded in both rounds, even when --timeout is given; the timeout wins
    // later, when the limit is chosen.
    EXPECT_EQ(json_lines(sweep.out).at(0)["sweep"]["plugin_time_limit_seconds"], 7);
    nlohmann::json s = summary_json(sweep.out);
    EXPECT_EQ(s["time_limit_seconds"], timeout ? 12 : 7);
    EXPECT_EQ(s["time_limit_source"], timeout ? "timeout" : "plugin");
  }
  // The small fuel budget is there to keep the run short; the checks look at the sweep record and
  // the limit named in the summary, not at the outcome.
  CliResult undeclared = kelp({"bench", KELP_PLUGIN_PATH, "--track", kTinyTrack, "--seeds", "0..1", "--fuel", "1000"});
  EXPECT_FALSE(json_lines(undeclared.out).at(0)["sweep"].contains("plugin_time_limit_seconds"))
      << "lines of a plugin that declares none stay as they were";
  EXPECT_NE(undeclared.err.find("(time limit 30 s, the runner's default deadline)"), std::string::npos)
      << undeclared.err;
}

}  // namespace
}  // namespace kelp_cli_test

namespace kelp_cli_test {
namespace {

// Repeated runs of one instance: success rate, quartiles of fuel to solve with the runs not
// solved ranked last, and the run-length distribution, pooled and per instance.
TEST(SummarizeTest, RepeatedRunsPerInstanceGiveSuccessRatesQuartilesAndRunLengths) {
  // The file name picks the instance index, and the seconds are the fuel divided by 1000, so the
  // expected times mirror the fuel figures: 200 fuel is 0.2 s.
  auto run = [](const std::string& file, int seed, const std::string& outcome, const nlohmann::json& fuel) {
    nlohmann::json j = {{"instance_index", file == "a.cnf" ? 0 : 1},
                        {"instance", file},
                        {"seed_index", seed},
                        {"outcome", outcome},
                        {"fuel_budget", 1000},
                        {"fuel_consumed", fuel},
                        {"elapsed_seconds", fuel.is_number() ? fuel.get<double>() / 1000 : 1.0}};
    return j.dump() + "\n";
  };
  std::string lines = run("a.cnf", 0, "solved", 100) + run("a.cnf", 1, "solved", 300) +
                      run("a.cnf", 2, "unsolved", 1000) + run("a.cnf", 3, "solved", 200) +
                      run("b.cnf", 0, "unsolved", 1000) + run("b.cnf", 1, "unsolved", 1000);
  nlohmann::json s = summary_json(lines);
  ASSERT_EQ(s["instances"].size(), 2U) << s.dump();
  const nlohmann::json& a = s["instances"][0];
  EXPECT_EQ(a["instance"], "a.cnf");
  EXPECT_EQ(a["runs"], 4);
  EXPECT_EQ(a["solved"], 3);
  EXPECT_EQ(a["success_rate"], 0.75);
  // Ranked with the unsolved run last, a.cnf gives 100, 200, 300, unsolved. The quartiles take the
  // first, second and third of these four, so all are reached although one run failed.
  EXPECT_EQ(a["fuel_to_solve"], (nlohmann::json{{"q1", 100.0}, {"median", 200.0}, {"q3", 300.0}}));
  EXPECT_EQ(a["seconds_to_solve"]["median"], 0.2);
  // Each point is the share of all four runs solved with at most that much fuel. The unsolved run
  // counts in the divisor but adds no point, so the curve ends at 0.75.
  EXPECT_EQ(a["run_lengths"], (nlohmann::json{{100.0, 0.25}, {200.0, 0.5}, {300.0, 0.75}}));
  const nlohmann::json& b = s["instances"][1];
  EXPECT_EQ(b["success_rate"], 0.0);
  // No run of b.cnf was solved, so every quartile falls on an unsolved run and is null, not the
  // budget.
  EXPECT_EQ(b["fuel_to_solve"], (nlohmann::json{{"q1", nullptr}, {"median", nullptr}, {"q3", nullptr}}))
      << "not reached";
  // Pooled, the same three solved runs are divided by all six, so the shares are 1/6, 2/6 and 3/6.
  EXPECT_EQ(s["run_length_distribution"],
            (nlohmann::json{
                {"budget", 1000.0}, {"runs", 6}, {"points", {{100.0, 1 / 6.0}, {200.0, 2 / 6.0}, {300.0, 0.5}}}}));

  CliResult csv = kelp({"summarize", "-", "--per-instance", "--csv"}, lines);
  EXPECT_EQ(csv.out,
            "instance,runs,solved,success_rate,fuel_q1,fuel_median,fuel_q3,seconds_q1,seconds_median,seconds_q3\n"
            "a.cnf,4,3,0.75,100.0,200.0,300.0,0.1,0.2,0.3\nb.cnf,2,0,0.0,,,,,,\n");
  // The pooled rows come first; the cut is made at the first row of a single instance, and the + 1
  // keeps the line break that ends the last pooled row.
  CliResult lengths = kelp({"summarize", "-", "--run-lengths"}, lines);
  EXPECT_EQ(lengths.out.substr(0, lengths.out.find("\ninstance,") + 1),
            "scope,instance,fuel,share\npooled,,100.0,0.16666666666666666\npooled,,200.0,0.3333333333333333\n"
            "pooled,,300.0,0.5\n");
  // The success rates are 0 and 0.75, and the median of two values is the lower one, hence 0.0%.
  // Only b.cnf was solved in none of its runs.
  CliResult text = kelp({"summarize", "-"}, lines);
  EXPECT_NE(text.out.find("instances 2 (6 runs): success rate per instance median 0.0%, max 75.0%; solved in every "
                          "run 0, in none 1"),
            std::string::npos)
      << text.out;
  EXPECT_FALSE(summary_json(line("solved", 1, 10, 1000, 0)).contains("instances")) << "one run per instance";
}

}  // namespace
}  // namespace kelp_cli_test
