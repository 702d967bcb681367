// `kelp bench`: one line per seed index in order, the summary, shards that merge into the
// unsharded sweep, and an --out file that is replaced whole or not at all.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sched.h>
#include <sys/wait.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include <csignal>

#include "cli_harness.h"
#include "host/process/child_process.h"
#include "tests/fixtures/sanitized_build.h"

namespace kelp_cli_test {
namespace {

const std::string kBenchTrack = "variable_count=50,clauses_per_thousand_variables=450";

using kelp_tests::kSanitized;

// A line without its timings, which are all that may differ between two runs of one seed.
nlohmann::json without_timings(nlohmann::json line) {
  for (const char* varies : {"elapsed_seconds", "wall_seconds", "cpu_seconds", "peak_memory_bytes"}) line.erase(varies);
  return line;
}

TEST(BenchTest, OneLinePerSeedIndexInOrderWithTheSeedItNamesAndASummary) {
  CliResult result = kelp(
      {"bench", KELP_PLUGIN_PATH, "--track", kBenchTrack, "--seeds", "254..260", "--jobs", "3", "--fuel", "3000000"});
  ASSERT_EQ(result.status, 0) << result.err;
  auto lines = json_lines(result.out);
  ASSERT_EQ(lines.size(), 6U);
  EXPECT_EQ(result.out.rfind("{\"seed_index\":254,", 0), 0U) << "seed_index comes first";
  for (size_t k = 0; k < lines.size(); ++k) {
    uint64_t index = 254 + k;
    EXPECT_EQ(lines[k]["seed_index"], index);
    // i as 64-bit little-endian in bytes 0-7, zeros after: 256 is 00 01 00 ...
    std::string seed = lines[k]["seed"];
    char low[3];
    std::snprintf(low, sizeof low, "%02x", static_cast<unsigned>(index & 0xff));
    EXPECT_EQ(seed.substr(0, 2), low);
    EXPECT_EQ(seed.substr(2, 2), index >= 256 ? "01" : "00");
    EXPECT_EQ(seed.substr(4), std::string(60, '0'));
    // Each line is what `kelp run` says of that seed.
    if (k == 0) {
      nlohmann::json single = json_of(
          kelp({"run", KELP_PLUGIN_PATH, "--seed", seed, "--track", kBenchTrack, "--json", "--fuel", "3000000"}));
      nlohmann::json line = without_timings(lines[k]);
      line.erase("seed_index");
      line.erase("track");
      line.erase("sweep");
      EXPECT_EQ(line, without_timings(single));
    }
  }
  // Not a terminal: progress comes as plain lines, then the summary.
  // As docs/cli.md shows them: a line at the start, each tenth, and the end, with the rate and
  // the time left once runs have finished.
  std::istringstream progress(result.err);
  std::vector<std::string> progress_lines;
  for (std::string line; std::getline(progress, line) && line.find(" runs, solved ") != std::string::npos;) {
    progress_lines.push_back(line);
  }
  ASSERT_EQ(progress_lines.size(), 7U) << result.err;
  EXPECT_TRUE(std::regex_match(progress_lines[0], std::regex(R"(0/6 runs, solved 0, unsolved 0, other 0, \d+\.\d s)")));
  EXPECT_TRUE(std::regex_match(
      progress_lines[3],
      std::regex(R"(3/6 runs, solved \d, unsolved \d, other 0, \d+\.\d s, \d+\.\d runs/s, about \d+\.\d s left)")))
      << progress_lines[3];
  EXPECT_TRUE(std::regex_match(progress_lines[6],
                               std::regex(R"(6/6 runs, solved \d, unsolved \d, other 0, \d+\.\d s, \d+\.\d runs/s)")))
      << progress_lines[6];
  EXPECT_EQ(result.err.find_first_of("\r\x1b"), std::string::npos) << "no control sequences off a terminal";
  EXPECT_NE(result.err.find("runs 6: solved "), std::string::npos) << result.err;
  for (const char* row : {"median", "p95", "max", "elapsed (ms)", "fuel consumed", "runner overhead (ms)",
                          "distinct runtime signatures"}) {
    EXPECT_NE(result.err.find(row), std::string::npos) << row;
  }
}

TEST(BenchTest, ShardsTogetherAreTheUnshardedSweepAndSummarizeAsIt) {
  auto sweep = [](const std::vector<std::string>& more) {
    // A budget bounds every run, so none is cut short by the clock and each line is fixed by its seed.
    std::vector<std::string> args = {"bench", KELP_PLUGIN_PATH, "--track", kBenchTrack, "--seeds",
                                     "3..17", "--jobs",         "4",       "--fuel",    "3000000"};
    args.insert(args.end(), more.begin(), more.end());
    CliResult result = kelp(args);
    EXPECT_EQ(result.status, 0) << result.err;
    return result;
  };
  auto by_index = [](const std::string& text) {
    std::map<uint64_t, nlohmann::json> lines;
    for (auto& line : json_lines(text)) lines[line["seed_index"]] = without_timings(line);
    return lines;
  };
  CliResult whole = sweep({});
  ASSERT_EQ(by_index(whole.out).size(), 14U);
  std::map<uint64_t, nlohmann::json> merged;
  std::vector<std::string> shard_files;
  for (int k = 0; k < 3; ++k) {
    std::string file = scratch_file("shard-" + std::to_string(k) + ".jsonl");
    sweep({"--shard", std::to_string(k) + "/3", "--out", file});
    shard_files.push_back(file);
    for (auto& [index, line] : by_index(read_file(file))) {
      EXPECT_EQ(index % 3, static_cast<uint64_t>(k));
      EXPECT_TRUE(merged.emplace(index, line).second) << "index " << index << " in two shards";
    }
  }
  EXPECT_EQ(merged, by_index(whole.out));

  // The merge step's table counts what the unsharded sweep's does.
  std::vector<std::string> args = {"summarize"};
  args.insert(args.end(), shard_files.begin(), shard_files.end());
  CliResult table = kelp(args);
  EXPECT_EQ(table.status, 0) << table.err;
  std::string counts = whole.err.substr(whole.err.find("runs 14: "));
  counts = counts.substr(0, counts.find('\n'));
  EXPECT_EQ(table.out.substr(0, table.out.find('\n')), counts);
  EXPECT_NE(table.out.find("distinct runtime signatures"), std::string::npos);

  // Lines from elsewhere may lack fields; they count all the same.
  CliResult sparse =
      kelp({"summarize", "-"}, "{\"outcome\":\"solved\"}\n\n{\"outcome\":\"error\",\"fuel_consumed\":\"x\"}\n");
  EXPECT_EQ(sparse.status, 0) << sparse.err;
  EXPECT_EQ(sparse.out.rfind("runs 2: solved 1, unsolved 0, errors 1,", 0), 0U) << sparse.out;
}

TEST(BenchTest, OutIsReplacedWholeOrLeftAlone) {
  std::string out = scratch_file("sweep.jsonl", "the previous sweep\n");
  CliResult failed =
      kelp({"bench", scratch_file("absent.so"), "--track", kBenchTrack, "--seeds", "0..3", "--out", out});
  EXPECT_EQ(failed.status, 2);
  EXPECT_EQ(read_file(out), "the previous sweep\n");
  CliResult refused = kelp({"bench", KELP_PLUGIN_PATH, "--track", "variable_count=0,clauses_per_thousand_variables=1",
                            "--seeds", "0..3", "--out", out});
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(line_count(refused.err), 1) << refused.err;
  EXPECT_EQ(read_file(out), "the previous sweep\n");

  CliResult result = kelp({"bench", KELP_PLUGIN_PATH, "--track", kBenchTrack, "--seeds", "0..5", "--out", out});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(json_lines(read_file(out)).size(), 5U);
  EXPECT_NE(result.out.find("runs 5: "), std::string::npos) << "with --out the summary goes to standard output";
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(out).parent_path())) {
    EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
  }
}

TEST(BenchTest, AnInterruptedSweepLeavesNeitherItsFileNorATemporaryOne) {
  std::string out = scratch_file("interrupted.jsonl");
  // The misbehaving plugin's mode 7 hangs; seed indices 7, 263, ... choose it.
  kelp_host::process::ChildResult child = kelp_host::process::run_in_child([&](int) {
    std::string command =
        std::string("exec '") + KELP_CLI_PATH + "' bench '" + KELP_MISBEHAVING_PLUGIN_PATH +
        "' --track variable_count=3,clauses_per_thousand_variables=1000 --seeds 7..8 --timeout 20 --out '" + out +
        "' & sleep 0.3; kill -TERM $!; wait $!";
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  });
  // The shell's wait returns once kelp has ended, and the capture ends once its workers have:
  // none is left behind holding the hung call.
  EXPECT_TRUE(child.exited);
  EXPECT_EQ(child.exit_status, 128 + SIGTERM) << child.err;
  EXPECT_LT(child.elapsed_seconds, 10);
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(out).parent_path())) {
    EXPECT_EQ(entry.path().filename().string().find("interrupted"), std::string::npos) << entry.path();
  }
}

TEST(BenchTest, AWorkerProcessThatDiesBreaksTheSweepOffWithAnError) {
  // Mode 9 of the misbehaving plugin (seed index 9) kills the bench worker that forked its call
  // (which only a plugin outside the sandbox can).
  std::string out = scratch_file("broken.jsonl", "before\n");
  CliResult result =
      kelp({"bench", KELP_MISBEHAVING_PLUGIN_PATH, "--track", "variable_count=3,clauses_per_thousand_variables=1000",
            "--seeds", "9..10", "--out", out, "--timeout", "20", "--sandbox", "none"});
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("kelp: error: a bench worker ended during the run of seed index 9"), std::string::npos)
      << result.err;
  EXPECT_EQ(read_file(out), "before\n");
}

// A track the generator refuses, met first in a sandboxed worker (the sweep's check makes only
// the first track's instance): one error line, the generator's own report kept off the terminal.
TEST(BenchTest, AnInstanceThatAWorkerCannotGenerateIsOneErrorLine) {
  CliResult result = kelp({"bench", KELP_PLUGIN_PATH, "--track", kBenchTrack, "--track",
                           "variable_count=0,clauses_per_thousand_variables=450", "--seeds", "0..2", "--jobs", "1"});
  EXPECT_EQ(result.status, 2);
  EXPECT_NE(result.err.find("kelp: error: seed index 0 on variable_count=0,clauses_per_thousand_variables=450: empty "
                            "uniform range"),
            std::string::npos)
      << result.err;
  EXPECT_EQ(result.err.find("internal failure"), std::string::npos) << result.err;
}

TEST(BenchTest, ASweepGivesTheSameLinesWhetherOrNotEachRunHasAWorkerOfItsOwn) {
  const std::string kMisbehaving = KELP_MISBEHAVING_PLUGIN_PATH;
  const std::string kTinyTrack = "variable_count=3,clauses_per_thousand_variables=1000";
  struct Sweep {
    const char* what;
    std::vector<std::string> args;
  };
  // Budgets bound the real plugin's runs, so each line is fixed by its seed.
  const std::vector<Sweep> sweeps = {
      {"solved, unsolved and out of fuel, interleaved",
       {KELP_PLUGIN_PATH, "--track", kTrack, "--seeds", "0..40", "--jobs", "2", "--fuel", "60000"}},
      {"errors, each with what it printed on standard error",
       {KELP_PLUGIN_PATH, "--track", kTrack, "--seeds", "0..6", "--jobs", "1", "--fuel", "3000000", "--hyperparameters",
        "[]"}},
      // Modes 0-6 of the misbehaving plugin: a crash after a report, an exhausted budget, bytes
      // that are not UTF-8, an exit, an abort; then 7-8: a hang cut by the time limit, a flood
      // of reports.
      {"every way a call can end", {kMisbehaving, "--track", kTinyTrack, "--seeds", "0..7", "--jobs", "1"}},
      {"a time limit and a flood",
       {kMisbehaving, "--track", kTinyTrack, "--seeds", "7..9", "--jobs", "1", "--timeout", "0.2"}},
      {"the plugin's own budget, used up a little by each call",
       {kMisbehaving, "--track", kTinyTrack, "--seeds", "0..6", "--jobs", "1", "--fuel", "default"}},
      // Seed indices 10, 266, 522, 778: mode 10 four times in one worker.
      {"globals changed by each call",
       {kMisbehaving, "--track", kTinyTrack, "--seeds", "0..1024", "--shard", "10/256", "--jobs", "1", "--fuel",
        "default"}},
  };
  for (const Sweep& sweep : sweeps) {
    SCOPED_TRACE(sweep.what);
    std::vector<std::vector<nlohmann::json>> lines;
    for (bool fresh : {false, true}) {
      std::vector<std::string> args = {"bench"};
      args.insert(args.end(), sweep.args.begin(), sweep.args.end());
      if (fresh) args.emplace_back("--fresh-worker-per-run");
      CliResult result = kelp(args);
      ASSERT_EQ(result.status, 0) << result.err;
      lines.emplace_back();
      for (auto& line : json_lines(result.out)) {
        // A sanitizer's report of a crash names the process and its stack.
        if (kSanitized && line["outcome"] == "crashed") line.erase("stderr");
        lines.back().push_back(without_timings(line));
      }
    }
    EXPECT_FALSE(lines[0].empty());
    ASSERT_EQ(lines[0].size(), lines[1].size());
    for (size_t k = 0; k < lines[0].size(); ++k) EXPECT_EQ(lines[0][k], lines[1][k]);
  }
}

TEST(BenchTest, OneWorkerMakesCallAfterCallUntilACallEndsIt) {
  // Mode 11 prints its process id, then does what byte 1 of the seed asks: seed indices 11,
  // 267, 523, 779 solve, crash, report a short assignment, run out of fuel.
  auto pids = [](const std::vector<std::string>& more) {
    std::vector<std::string> args = {"bench",   KELP_MISBEHAVING_PLUGIN_PATH,
                                     "--track", "variable_count=3,clauses_per_thousand_variables=1000",
                                     "--seeds", "0..1024",
                                     "--shard", "11/256",
                                     "--jobs",  "1"};
    args.insert(args.end(), more.begin(), more.end());
    CliResult result = kelp(args);
    EXPECT_EQ(result.status, 0) << result.err;
    std::vector<std::string> found;
    std::vector<std::string> outcomes;
    for (const auto& line : json_lines(result.out)) {
      std::string out = line["stdout"];
      found.push_back(out.substr(0, out.find('\n')));
      outcomes.push_back(line["outcome"]);
      // Each run's output is its own: one pid line, and the exhaustion line after it.
      EXPECT_EQ(out.rfind("pid ", 0), 0U) << out;
      EXPECT_EQ(out.find("pid ", 1), std::string::npos) << out;
    }
    EXPECT_EQ(outcomes, (std::vector<std::string>{"solved", "crashed", "unsolved", "out_of_fuel"}));
    return found;
  };
  std::vector<std::string> reused = pids({});
  ASSERT_EQ(reused.size(), 4U);
  EXPECT_EQ(reused[0], reused[1]) << "the second run is made by the first run's worker";
  EXPECT_NE(reused[1], reused[2]) << "the crash ended that worker; a new one takes the next run";
  EXPECT_EQ(reused[2], reused[3]);
  std::vector<std::string> fresh = pids({"--fresh-worker-per-run"});
  ASSERT_EQ(fresh.size(), 4U);
  for (size_t k = 1; k < fresh.size(); ++k) EXPECT_NE(fresh[k - 1], fresh[k]);
}

TEST(BenchTest, FuelAndTheOutcomesOfASweepAreCounted) {
  CliResult result = kelp({"bench", KELP_PLUGIN_PATH, "--track", kBenchTrack, "--seeds", "0..4", "--fuel", "2000"});
  ASSERT_EQ(result.status, 0) << result.err;
  for (const auto& line : json_lines(result.out)) EXPECT_EQ(line["outcome"], "out_of_fuel");
  EXPECT_NE(result.err.find("out of fuel 4"), std::string::npos) << result.err;
  CliResult malformed =
      kelp({"bench", KELP_PLUGIN_PATH, "--track", kBenchTrack, "--seeds", "0..3", "--hyperparameters", "[]"});
  ASSERT_EQ(malformed.status, 0) << malformed.err;
  for (const auto& line : json_lines(malformed.out)) EXPECT_EQ(line["error"], "Panic occurred calling solve_challenge");
  EXPECT_NE(malformed.err.find("errors 3"), std::string::npos) << malformed.err;
  CliResult empty = kelp({"bench", KELP_PLUGIN_PATH, "--track", kBenchTrack, "--seeds", "5..5"});
  EXPECT_EQ(empty.status, 0);
  EXPECT_EQ(empty.out, "");
  EXPECT_NE(empty.err.find("runs 0"), std::string::npos);
}

TEST(BenchTest, NumbersOfRunsJobsAndShardsAreCheckedAndAnyRangeOfSeedsWorks) {
  struct Case {
    std::vector<std::string> args;
    std::string said;
  };
  const std::string kJobs = "expected a whole number from 1 to 1024";
  const std::vector<Case> cases = {
      {{"--seeds", "0..3", "--jobs", "0"}, "invalid --jobs '0': " + kJobs},
      {{"--seeds", "0..3", "--jobs", "-3"}, "invalid --jobs '-3': " + kJobs},
      {{"--seeds", "0..3", "--jobs", "1025"}, "invalid --jobs '1025': " + kJobs},
      {{"--seeds", "0..3", "--jobs", "0x10"}, "invalid --jobs '0x10': " + kJobs},
      {{"--seeds", "0..18446744073709551616"}, "invalid --seeds '0..18446744073709551616'"},
      {{"--seeds", "-1..3"}, "invalid --seeds '-1..3'"},
      {{"--seeds", "3..1"}, "invalid --seeds '3..1'"},
      {{"--seeds", "0..3", "--shard", "2/2"}, "invalid --shard '2/2'"},
      {{"--seeds", "0..3", "--shard", "0/0"}, "invalid --shard '0/0'"},
      {{"--seeds", "0..18446744073709551615", "--track", kTrack},
       "--seeds 0..18446744073709551615: the seeds times the tracks are more than 2^64-1 runs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    std::vector<std::string> args = {"bench", KELP_PLUGIN_PATH, "--track", kBenchTrack};
    args.insert(args.end(), c.args.begin(), c.args.end());
    CliResult result = kelp(args);
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find("kelp: error: " + c.said), std::string::npos) << result.err;
  }
  // The whole 64-bit range, sharded to one run: nothing is built in memory, nothing spins.
  CliResult widest = kelp({"bench", KELP_PLUGIN_PATH, "--track", kBenchTrack, "--seeds", "0..18446744073709551615",
                           "--shard", "0/18446744073709551615", "--fuel", "3000000"});
  ASSERT_EQ(widest.status, 0) << widest.err;
  auto lines = json_lines(widest.out);
  ASSERT_EQ(lines.size(), 1U);
  EXPECT_EQ(lines[0]["seed_index"], 0);
  EXPECT_EQ(lines[0]["sweep"]["runs"], UINT64_MAX);
  CliResult last = kelp({"bench", KELP_PLUGIN_PATH, "--track", kBenchTrack, "--seeds",
                         "18446744073709551613..18446744073709551615", "--shard", "1/3", "--fuel", "3000000"});
  ASSERT_EQ(last.status, 0) << last.err;
  ASSERT_EQ(json_lines(last.out).size(), 1U);
  EXPECT_EQ(json_lines(last.out)[0]["seed_index"], 18446744073709551613ULL);
}

TEST(BenchTest, JobsDefaultToTheCoresThisProcessMayUse) {
  cpu_set_t allowed;
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  std::vector<int> cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE && cpus.size() < 2; ++cpu) {
    if (CPU_ISSET(cpu, &allowed)) cpus.push_back(cpu);
  }
  ASSERT_EQ(cpus.size(), 2U) << "this test needs two cores";
  // Mode 11 prints its process id; seed indices 11 and 523 then solve and fail to, neither
  // ending its worker: one job makes both calls, two jobs one each.
  auto pids_on = [&](size_t cores) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (size_t k = 0; k < cores; ++k) CPU_SET(cpus[k], &set);
    EXPECT_EQ(sched_setaffinity(0, sizeof set, &set), 0);
    CliResult result =
        kelp({"bench", KELP_MISBEHAVING_PLUGIN_PATH, "--track", "variable_count=3,clauses_per_thousand_variables=1000",
              "--seeds", "0..1024", "--shard", "11/512"});
    EXPECT_EQ(sched_setaffinity(0, sizeof allowed, &allowed), 0);
    EXPECT_EQ(result.status, 0) << result.err;
    std::set<std::string> pids;
    for (const auto& line : json_lines(result.out)) pids.insert(line["stdout"].get<std::string>());
    return pids.size();
  };
  EXPECT_EQ(pids_on(1), 1U);
  EXPECT_EQ(pids_on(2), 2U);
}

TEST(BenchTest, ARunEndedByTheTimeoutHasAnOutcomeOfItsOwn) {
  // Mode 7 of the misbehaving plugin hangs.
  CliResult result =
      kelp({"bench", KELP_MISBEHAVING_PLUGIN_PATH, "--track", "variable_count=3,clauses_per_thousand_variables=1000",
            "--seeds", "6..8", "--timeout", "0.2"});
  ASSERT_EQ(result.status, 0) << result.err;
  auto lines = json_lines(result.out);
  ASSERT_EQ(lines.size(), 2U);
  EXPECT_EQ(lines[0]["outcome"], "crashed") << "mode 6 aborts";
  EXPECT_EQ(lines[1]["outcome"], "timeout");
  EXPECT_EQ(lines[1]["error"], "the run did not end within the time limit of 0.2 s");
  EXPECT_NE(result.err.find("runs 2: solved 0, unsolved 0, errors 0, out of fuel 0, crashed 1, timeout 1"),
            std::string::npos)
      << result.err;
}

TEST(BenchTest, OnATerminalTheProgressBarIsRedrawnOnATimerWithItsRateAndTheTimeLeft) {
  // A run that hangs until its --timeout: the bar moves on the timer alone meanwhile.
  int terminal = -1;
  pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    execl(KELP_CLI_PATH, KELP_CLI_PATH, "bench", KELP_MISBEHAVING_PLUGIN_PATH, "--track",
          "variable_count=3,clauses_per_thousand_variables=1000", "--seeds", "5..8", "--jobs", "1", "--timeout", "1",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string screen;
  char buffer[4096];
  for (ssize_t n; (n = read(terminal, buffer, sizeof buffer)) > 0;) screen.append(buffer, static_cast<size_t>(n));
  close(terminal);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << screen;
  std::string summary = screen.substr(0, screen.find("runs 3:"));
  auto count = [&](const std::string& text) {
    size_t times = 0;
    for (size_t at = summary.find(text); at != std::string::npos; at = summary.find(text, at + 1)) ++times;
    return times;
  };
  EXPECT_EQ(count("\n"), 1U) << "one bar, redrawn in place, ended once: " << summary;
  // Stuck at 2/3 for the timeout's second, the bar is still redrawn, four times a second.
  EXPECT_GE(count("\r\x1b[K[####################..........] 2/3 runs"), 2U) << summary;
  EXPECT_NE(summary.find(" runs/s, about "), std::string::npos) << summary;
  EXPECT_NE(summary.find(" left"), std::string::npos) << summary;
  EXPECT_NE(summary.find("\r\x1b[K[##############################] 3/3 runs, solved 0, unsolved 0, other 3"),
            std::string::npos)
      << summary;
}

}  // namespace
}  // namespace kelp_cli_test
