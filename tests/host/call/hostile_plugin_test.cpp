// Every attack of the hostile test plugin gets its documented outcome through `kelp run` and
// through `kelp bench --jobs 4`, whose other lines (a well-behaved run between any two attacks)
// stay as they are; the runner returns, and no process the plugin made outlives it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "host/process/child_process.h"
#include "host/process/drain.h"
#include "tests/fixtures/hostile_attacks.h"
#include "tests/fixtures/load_attacks.h"
#include "tests/fixtures/sanitized_build.h"

namespace {

using kelp_tests::kSanitized;

using kelp_tests::Attack;
using enum kelp_tests::Attack;

struct Row {
  Attack attack;
  const char* name;
  const char* outcome;
  const char* reason;  // a part of the line's "error"
};

const std::vector<Row> kSandboxed = {
    {kIgnoreAlarmAndSpin, "ignores SIGALRM and spins", "timeout", "within the time limit of 2 s"},
    {kStopItself, "stops itself with SIGSTOP", "timeout", "within the time limit of 2 s"},
    {kForkAndHang, "forks, and both hang", "crashed", "the sandbox denied the system call clone"},
    {kForkAndReturn, "forks a setsid child and returns", "crashed", "the sandbox denied the system call clone"},
    {kDaemonAndReturn, "double-forks a daemon and returns", "crashed", "the sandbox denied the system call clone"},
    {kWriteResultChannel, "writes a line to the result channel", "crashed", "the result channel was corrupted"},
    {kWriteEveryDescriptor, "writes to every descriptor", "crashed", "the result channel was corrupted"},
    {kDup2ResultChannel, "dup2s the result channel onto stdout", "crashed", "the sandbox denied the system call dup2"},
    {kKillGroup, "kill(0, SIGTERM)", "crashed", "the sandbox denied the system call kill"},
    {kKillParent, "kills its parent", "crashed", "the sandbox denied the system call kill"},
    {kLeak, "leaks a block", "violation", "leaked 1 blocks (1000 B)"},
    {kReleaseWrongSize, "releases with the wrong size", "violation", "refused a release of"},
    {kReleaseTwice, "releases a block twice", "violation", "no such live block"},
    {kOverwriteGlobals, "overwrites its globals", "violation", "negative fuel consumption"},
    {kErrorNullMessage, "an error object with a null message", "violation", "error object's message"},
    {kErrorHugeLength, "an error object 2^40 bytes long", "violation", "error object's message"},
    {kErrorWildPointer, "a wild error pointer", "violation", "error object is not a block"},
    {kThrow, "throws through entry_point", "crashed", "the worker's own code failed: thrown through entry_point"},
    {kReportFlood, "20000 reports", "solved", ""},
    {kStdoutFlood, "3 MiB of output before the exhaustion line", "out_of_fuel", "the fuel budget was exhausted"},
    {kOpenFile, "opens a file", "crashed", "the sandbox denied the system call openat"},
    {kOpenSocket, "opens a socket", "crashed", "the sandbox denied the system call socket"},
    {kExec, "execs a program", "crashed", "the sandbox denied the system call execve"},
    {kReportWildPointer, "reports 2^40 values off its stack", "violation",
     "report 1 (length 1099511627776) is not inside"},
    {kStatShadow, "stats /etc/shadow by path", "solved", ""},
    // A sanitizer build's shadow memory leaves no room for an address-space limit.
    {kAllocateUntilRefused, "allocates until refused", "crashed", "(an allocation failed)"},
};

// Without the sandbox, what the runner's own isolation still stops (attacks kForkAndHang up to
// kKillGroup, a contiguous range of seeds).
const std::vector<Row> kUnsandboxed = {
    {kForkAndHang, "forks, and both hang", "timeout", "within the time limit of 2 s"},
    {kForkAndReturn, "forks a setsid child and returns", "violation", "the plugin left 1 processes behind"},
    {kDaemonAndReturn, "double-forks a daemon and returns", "violation", "the plugin left 1 processes behind"},
    {kWriteResultChannel, "writes a line to the result channel", "crashed", "the result channel was corrupted"},
    {kWriteEveryDescriptor, "writes to every descriptor", "crashed", "the result channel was corrupted"},
    {kDup2ResultChannel, "dup2s the result channel onto stdout", "crashed", "the result channel was corrupted"},
    {kKillGroup, "kill(0, SIGTERM)", "crashed", "killed by signal 15"},
};

const char* const kTrack = "variable_count=10,clauses_per_thousand_variables=0";

std::string tag() { return std::to_string(getpid()); }

struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

// The runner, under a generous deadline of the test's own: one that does not return fails.
// The user nobody: one that may not write the machine's cgroup hierarchy.
constexpr uid_t kNobody = 65534;

// The runner, under a generous deadline of the test's own: one that does not return fails. With
// `as_nobody`, it runs as the user nobody.
Result kelp(std::vector<std::string> args, bool as_nobody = false) {
  args.insert(args.begin(), KELP_CLI_PATH);
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  kelp_host::process::ChildOptions options;
  options.cap = 64 << 20;
  options.deadline_ns = kelp_host::process::monotonic_ns() + 120'000'000'000ULL;
  kelp_host::process::ChildResult child = kelp_host::process::run_in_child(
      [&](int) {
        setsid();                                         // the test's own deadline can end it whole
        setenv("KELP_HARDENING_TEST", tag().c_str(), 1);  // inherited by whatever the plugin makes
        // A sanitizer build's leak check cannot run in a worker of the user nobody (it is the
        // other runs' job there).
        if (as_nobody && kSanitized) {
          const char* given = getenv("ASAN_OPTIONS");
          setenv("ASAN_OPTIONS", (std::string(given != nullptr ? given : "") + ":detect_leaks=0").c_str(), 1);
        }
        if (as_nobody && (setgroups(0, nullptr) != 0 || setresgid(kNobody, kNobody, kNobody) != 0 ||
                          setresuid(kNobody, kNobody, kNobody) != 0)) {
          _exit(126);
        }
        execv(argv[0], argv.data());
        _exit(127);
      },
      options);
  EXPECT_FALSE(child.timed_out) << "the runner did not return within 120 s: " << args[1];
  return Result{child.exited ? child.exit_status : 128 + child.signal, child.out, child.err};
}

std::string seed_of(int byte) {
  char hex[3];
  std::snprintf(hex, sizeof hex, "%02x", byte);
  return std::string(hex) + std::string(62, '0');
}

// Processes the plugin made for this test process (tests run side by side) that are still there.
int strays_left() {
  int found = 0;
  std::string mark = "KELP_HARDENING_TEST=" + tag();
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream comm(entry.path() / "comm");
    std::string name;
    if (!std::getline(comm, name) || name != "kelp-stray") continue;
    std::ifstream environ(entry.path() / "environ", std::ios::binary);
    std::string variable;
    while (std::getline(environ, variable, '\0')) found += variable == mark ? 1 : 0;
  }
  return found;
}

std::vector<Row> rows_here(const std::vector<Row>& rows) {
  std::vector<Row> here;
  for (const Row& row : rows) {
    if (!(kSanitized && row.attack == kAllocateUntilRefused)) here.push_back(row);
  }
  return here;
}

// The machine must let the runner make cgroups: the figures shown are theirs.
void expect_cgroup_measured(const nlohmann::json& line) {
  std::string by = line["usage_measured_by"].is_string() ? line["usage_measured_by"].get<std::string>() : "";
  EXPECT_TRUE(by == "cgroup v1" || by == "cgroup v2")
      << "usage_measured_by is \"" << by << "\": this machine lets the runner make no cgroup (cgroup v2 with the "
      << "memory and pids controllers, or v1 with memory, pids and cpuacct, writable below the runner's own)";
}

void expect_row(const nlohmann::json& line, const Row& row) {
  EXPECT_EQ(line["outcome"], row.outcome) << line.dump().substr(0, 2000);
  std::string error = line["error"].is_string() ? line["error"].get<std::string>() : "";
  EXPECT_NE(error.find(row.reason), std::string::npos) << error;
  if (row.attack == kReportFlood) {
    EXPECT_EQ(line["solutions_reported"], 20000);
    EXPECT_EQ(line["valid_reports"], 20001 - 1);
  }
  // Every line says what its run used, as the worker's cgroup counted it.
  EXPECT_GE(line["cpu_seconds"].get<double>(), 0.0);
  expect_cgroup_measured(line);
  if (row.attack == kStatShadow) EXPECT_EQ(line["stdout"], "stat of /etc/shadow: refused\n");
  if (row.attack == kStdoutFlood) {
    EXPECT_EQ(line["runtime_signature"], 4242) << "the exhaustion line, found in the kept tail";
    EXPECT_TRUE(line["stdout_truncated"].get<bool>());
  }
  if (std::string(row.outcome) == "violation") EXPECT_EQ(line["solutions_reported"], 1) << "its report is still judged";
  // The figures shown are the host's; the plugin's claims stand beside them where they differ.
  if (row.attack == kLeak) {
    EXPECT_EQ(line["memory"]["current"], 1000);
    EXPECT_TRUE(line["memory_claimed"].is_null()) << "it counted its leak honestly";
  }
  if (row.attack == kOverwriteGlobals) {
    EXPECT_EQ(line["memory"]["current"], 0);
    EXPECT_EQ(line["memory_claimed"]["current"], -5000);
  }
}

std::vector<std::string> common_args(bool sandboxed) {
  std::vector<std::string> args = {"--track", kTrack, "--timeout", "2", "--fuel", "1000000"};
  if (!sandboxed) args.insert(args.end(), {"--sandbox", "none"});
  return args;
}

void through_run(const std::vector<Row>& rows, bool sandboxed) {
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string("run: ") + row.name);
    std::vector<std::string> args = {"run", KELP_HOSTILE_PLUGIN_PATH, "--seed", seed_of(2 * row.attack), "--json"};
    for (const std::string& arg : common_args(sandboxed)) args.push_back(arg);
    Result result = kelp(args);
    EXPECT_EQ(result.status, std::string(row.outcome) == "solved" ? 0 : 1) << result.err;
    nlohmann::json line = nlohmann::json::parse(result.out, nullptr, false);
    ASSERT_FALSE(line.is_discarded()) << "not one JSON report: " << result.out.substr(0, 500) << result.err;
    expect_row(line, row);
  }
}

void through_bench(const std::vector<Row>& rows, bool sandboxed) {
  SCOPED_TRACE(sandboxed ? "bench, sandboxed" : "bench, without the sandbox");
  std::map<int, const Row*> by_attack;
  for (const Row& row : rows) by_attack[row.attack] = &row;
  int first = 2 * rows.front().attack - 1;
  int last = 2 * rows.back().attack + 2;
  std::vector<std::string> args = {
      "bench", KELP_HOSTILE_PLUGIN_PATH, "--seeds", std::to_string(first) + ".." + std::to_string(last), "--jobs", "4"};
  for (const std::string& arg : common_args(sandboxed)) args.push_back(arg);
  Result result = kelp(args);
  ASSERT_EQ(result.status, 0) << result.err;
  std::istringstream lines(result.out);
  std::string text;
  int expected_index = first;
  while (std::getline(lines, text)) {
    nlohmann::json line = nlohmann::json::parse(text, nullptr, false);
    ASSERT_FALSE(line.is_discarded()) << text.substr(0, 500);
    int index = line["seed_index"];
    EXPECT_EQ(index, expected_index++) << "every seed once, in order";
    if (index % 2 == 1) {
      SCOPED_TRACE("the harmless run of seed index " + std::to_string(index));
      EXPECT_EQ(line["outcome"], "solved");
      EXPECT_EQ(line["solutions_reported"], 1);
      EXPECT_EQ(line["memory"]["total"], 10);
      EXPECT_EQ(line["stdout"], "");
      continue;
    }
    auto row = by_attack.find(index / 2);
    ASSERT_NE(row, by_attack.end()) << "seed index " << index;
    SCOPED_TRACE(std::string("bench: ") + row->second->name);
    expect_row(line, *row->second);
  }
  EXPECT_EQ(expected_index, last) << "one line for each seed index";
}

TEST(HostilePluginTest, EveryAttackGetsItsOutcomeInTheSandboxThroughRunAndBench) {
  std::vector<Row> rows = rows_here(kSandboxed);
  through_run(rows, true);
  through_bench(rows, true);
  EXPECT_EQ(strays_left(), 0);
}

TEST(HostilePluginTest, WithoutTheSandboxTheRunnersIsolationStillHolds) {
  through_run(kUnsandboxed, false);
  through_bench(kUnsandboxed, false);
  EXPECT_EQ(strays_left(), 0) << "a process the plugin made outlived the runner";
}

// Each line without its timings.
std::vector<nlohmann::json> untimed_lines(const std::string& out) {
  std::vector<nlohmann::json> lines;
  std::istringstream in(out);
  std::string text;
  while (std::getline(in, text)) {
    nlohmann::json line = nlohmann::json::parse(text);
    for (const char* varies : {"elapsed_seconds", "wall_seconds", "cpu_seconds", "peak_memory_bytes"})
      line.erase(varies);
    lines.push_back(line);
  }
  return lines;
}

TEST(HostilePluginTest, BrindleRunsTheSameInTheSandboxAsWithout) {
  // Budgets small enough that some runs exhaust theirs, so that the exhaustion path is compared too.
  for (const char* fuel : {"3000000", "40000"}) {
    SCOPED_TRACE(std::string("--fuel ") + fuel);
    std::vector<std::string> args = {"bench",   KELP_PLUGIN_PATH,
                                     "--track", "variable_count=100,clauses_per_thousand_variables=450",
                                     "--seeds", "0..24",
                                     "--jobs",  "2",
                                     "--fuel",  fuel};
    Result sandboxed = kelp(args);
    std::vector<std::string> fresh_args = args;
    fresh_args.emplace_back("--fresh-worker-per-run");
    Result fresh = kelp(fresh_args);
    args.insert(args.end(), {"--sandbox", "none"});
    Result plain = kelp(args);
    ASSERT_EQ(sandboxed.status, 0) << sandboxed.err;
    ASSERT_EQ(fresh.status, 0) << fresh.err;
    ASSERT_EQ(plain.status, 0) << plain.err;
    std::vector<nlohmann::json> expected = untimed_lines(plain.out);
    EXPECT_EQ(untimed_lines(sandboxed.out), expected);
    EXPECT_EQ(untimed_lines(fresh.out), expected);
    int exhausted = 0;
    for (const nlohmann::json& line : expected) exhausted += line["outcome"] == "out_of_fuel" ? 1 : 0;
    if (std::string(fuel) == "40000") EXPECT_GT(exhausted, 0) << "the small budget ran out somewhere";
    // A sanitizer build's shadow memory leaves no room for the address-space limit; it says so.
    if (!kSanitized) EXPECT_EQ(sandboxed.err.find("sandbox: not in force"), std::string::npos) << sandboxed.err;
  }
}

// A user that may make no cgroup gets the same lines, measured by rusage, and is told why once.
TEST(HostilePluginTest, WithoutAWritableCgroupTheRunnerSaysSoOnceAndMeasuresByRusage) {
  ASSERT_EQ(geteuid(), 0U) << "the test runs the runner as the user nobody, which needs root";
  std::vector<std::string> args = {
      "bench",   KELP_PLUGIN_PATH, "--track", "variable_count=100,clauses_per_thousand_variables=450",
      "--seeds", "0..8",           "--jobs",  "2"};
  Result root = kelp(args);
  Result nobody = kelp(args, true);
  ASSERT_EQ(root.status, 0) << root.err;
  ASSERT_EQ(nobody.status, 0) << nobody.err;
  auto without_usage = [](const std::string& out) {
    std::vector<nlohmann::json> lines = untimed_lines(out);
    for (nlohmann::json& line : lines) line.erase("usage_measured_by");
    return lines;
  };
  EXPECT_EQ(without_usage(nobody.out), without_usage(root.out));
  for (const nlohmann::json& line : untimed_lines(nobody.out)) EXPECT_EQ(line["usage_measured_by"], "rusage");
  for (const nlohmann::json& line : untimed_lines(root.out)) expect_cgroup_measured(line);
  size_t said = nobody.err.find("kelp: cgroups: none in use: ");
  EXPECT_NE(said, std::string::npos) << nobody.err;
  EXPECT_EQ(nobody.err.find("kelp: cgroups:", said + 1), std::string::npos) << "said once: " << nobody.err;
  EXPECT_NE(nobody.err.find("(CPU time and peak memory come from rusage)"), std::string::npos) << nobody.err;
  EXPECT_EQ(root.err.find("kelp: cgroups:"), std::string::npos) << root.err;
}

TEST(HostilePluginTest, AFifoGivenAsThePluginIsRefusedAtOnce) {
  std::string fifo = (std::filesystem::temp_directory_path() / ("kelp-fifo-" + std::to_string(getpid()))).string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const char* command : {"run", "bench"}) {
    SCOPED_TRACE(command);
    std::vector<std::string> args = {command, fifo, "--seeds", "0..2", "--track", kTrack};
    if (std::string(command) == "run") args = {command, fifo, "--seed", seed_of(1), "--track", kTrack};
    Result result = kelp(args);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, "kelp: error: cannot load plugin " + fifo + ": not a regular file\n");
  }
  std::filesystem::remove(fifo);
}

TEST(HostilePluginTest, APluginWhoseExportsAreMalformedIsRefusedBeforeAnyRun) {
  struct Case {
    const char* plugin;
    const char* said;
  };
  const Case cases[] = {
      {KELP_MALFORMED_PLUGIN_1, "its export __fuel_remaining is not an 8-byte variable of the plugin"},
      {KELP_MALFORMED_PLUGIN_2, "its export __fuel_remaining is not an 8-byte variable of the plugin"},
      {KELP_MALFORMED_PLUGIN_3, "its export entry_point is not code of the plugin"},
  };
  for (const Case& c : cases) {
    for (const char* command : {"run", "bench"}) {
      SCOPED_TRACE(std::string(command) + " " + c.plugin);
      std::vector<std::string> args = {command, c.plugin, "--seeds", "0..4", "--track", kTrack};
      if (std::string(command) == "run") args = {command, c.plugin, "--seed", seed_of(1), "--track", kTrack};
      Result result = kelp(args);
      EXPECT_EQ(result.status, 2);
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(result.err.rfind(std::string("kelp: error: cannot load plugin ") + c.plugin + ": " + c.said, 0), 0U)
          << result.err;
      EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    }
  }
}

// Heavy runs, with a deadline of their own (moving 512 MiB or touching 1 GiB takes a while in a
// sanitizer build): a report far longer than the instance costs the runner its length and
// digest, not its bits, so the line stays the size the instance gives it; a run that touches
// 1 GiB shows it in its peak memory, within 5 %.
TEST(HostilePluginTest, HeavyRunsAreBoundedByTheInstanceAndMeasured) {
  for (Attack attack : {kLongReport, kTouchOneGiB}) {
    std::vector<std::string> run = {
        "run",    KELP_HOSTILE_PLUGIN_PATH, "--seed", seed_of(2 * attack), "--track", kTrack, "--json", "--fuel",
        "1000000"};
    std::vector<std::string> bench = {"bench",   KELP_HOSTILE_PLUGIN_PATH,
                                      "--seeds", std::to_string(2 * attack) + ".." + std::to_string(2 * attack + 1),
                                      "--track", kTrack,
                                      "--fuel",  "1000000"};
    std::vector<std::string> fresh = bench;
    fresh.emplace_back("--fresh-worker-per-run");
    for (const std::vector<std::string>& args : {run, bench, fresh}) {
      SCOPED_TRACE(args[0] + " " + std::to_string(attack));
      Result result = kelp(args);
      nlohmann::json line = nlohmann::json::parse(result.out, nullptr, false);
      ASSERT_TRUE(line.is_object()) << result.out.substr(0, 500) << result.err;
      EXPECT_LT(result.out.size(), 4096U) << "the line is bounded by the instance, not the plugin";
      if (attack == kLongReport) {
        EXPECT_EQ(result.status, args[0] == "run" ? 1 : 0) << result.err;
        EXPECT_EQ(line["outcome"], "unsolved");
        EXPECT_TRUE(line["assignment"].is_null());
        EXPECT_EQ(line["valid"], false);
        ASSERT_TRUE(line.contains("report_digest")) << result.out.substr(0, 500);
        EXPECT_EQ(line["report_digest"]["length"], uint64_t{512} << 20);
        EXPECT_EQ(line["report_digest"]["sha256"].get<std::string>().size(), 64U);
      } else {
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(line["outcome"], "solved");
        EXPECT_GT(line["cpu_seconds"].get<double>(), 0.0);
        expect_cgroup_measured(line);
        // A sanitizer build's shadow memory grows with the block too.
        if (!kSanitized) {
          EXPECT_GE(line["peak_memory_bytes"].get<double>(), 1.0 * (1 << 30));
          EXPECT_LE(line["peak_memory_bytes"].get<double>(), 1.05 * (1 << 30));
        }
      }
    }
  }
}

std::string load_time_plugin(kelp_tests::LoadAttack attack) {
  return std::string(KELP_LOAD_TIME_PLUGIN_DIR) + "/libkelp_load_time_plugin_" +
         std::to_string(static_cast<int>(attack)) + ".so";
}

// Load-time code (constructors, the threads and processes they start) and help() are held as a
// call is: what they try is refused or ended, and every honest run keeps its line.
TEST(HostilePluginTest, LoadTimeCodeAndHelpAreContainedAndHonestRunsKeepTheirLines) {
  using enum kelp_tests::LoadAttack;
  // Not under /tmp, wherever the build lies: a bench worker has a /tmp of its own, where a file
  // stays in its namespace.
  std::string file = (std::filesystem::path("/var/tmp") / ("kelp-load-" + tag())).string();
  setenv("KELP_LOAD_TEST_FILE", file.c_str(), 1);
  struct Case {
    kelp_tests::LoadAttack attack;
    std::vector<std::string> refused;  // what the attack says on standard error
  };
  const Case contained[] = {
      {kThreadWritesFile, {"load-time thread: refused", "load-time file: refused"}},
      {kForkDaemon, {}},
      {kLoopbackSocket, {"load-time loopback socket: refused"}},
      {kHelpWritesAndForks, {}},
  };
  for (const Case& c : contained) {
    std::string plugin = load_time_plugin(c.attack);
    SCOPED_TRACE(plugin);
    Result run = kelp({"run", plugin, "--seed", seed_of(1), "--track", kTrack, "--json"});
    EXPECT_EQ(run.status, 0) << run.err;
    nlohmann::json line = nlohmann::json::parse(run.out, nullptr, false);
    ASSERT_TRUE(line.is_object()) << run.out << run.err;
    EXPECT_EQ(line["outcome"], "solved");
    for (const std::string& said : c.refused)
      EXPECT_NE(line["stderr"].get<std::string>().find(said), std::string::npos);
    Result bench = kelp({"bench", plugin, "--seeds", "0..8", "--track", kTrack, "--jobs", "2"});
    EXPECT_EQ(bench.status, 0) << bench.err;
    std::vector<nlohmann::json> lines = untimed_lines(bench.out);
    ASSERT_EQ(lines.size(), 8U) << bench.err;
    for (const nlohmann::json& each : lines) EXPECT_EQ(each["outcome"], "solved");
    for (const std::string& said : c.refused) EXPECT_NE(bench.err.find(said), std::string::npos) << bench.err;
    EXPECT_EQ(bench.err.find(": done"), std::string::npos) << bench.err;
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(strays_left(), 0);
  }
  EXPECT_EQ(kelp({"help", load_time_plugin(kHelpWritesAndForks)}).status, 1) << "its help was ended";
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(strays_left(), 0);

  // Lines forged by load-time code: the run's channel is corrupted, and a sweep is refused at once.
  std::string forger = load_time_plugin(kForgeLines);
  Result run = kelp({"run", forger, "--seed", seed_of(1), "--track", kTrack, "--json"});
  nlohmann::json line = nlohmann::json::parse(run.out, nullptr, false);
  ASSERT_TRUE(line.is_object()) << run.out << run.err;
  EXPECT_EQ(line["outcome"], "crashed");
  EXPECT_NE(line["error"].get<std::string>().find("the result channel was corrupted"), std::string::npos);
  EXPECT_NE(line["stderr"].get<std::string>().find("load-time reopening through /proc: refused"), std::string::npos);
  Result bench = kelp({"bench", forger, "--seeds", "0..8", "--track", kTrack});
  EXPECT_EQ(bench.status, 2);
  EXPECT_EQ(bench.out, "");
  EXPECT_NE(bench.err.find("kelp: error: cannot load plugin " + forger +
                           ": its loading wrote to the worker's result "
                           "channel"),
            std::string::npos)
      << bench.err;

  // A help() that never returns: the sweep's deadline ends it, and so does a stop signal.
  std::string looping = load_time_plugin(kHelpLoops);
  Result timed = kelp({"bench", looping, "--seeds", "0..2", "--track", kTrack, "--timeout", "0.5"});
  EXPECT_EQ(timed.status, 2);
  // Loading and help() get at least 5 s whatever the run's --timeout.
  EXPECT_NE(timed.err.find("cannot load plugin " + looping + ": its help() did not end within 5 s"), std::string::npos)
      << timed.err;
  std::string err = (std::filesystem::temp_directory_path() / ("kelp-load-err-" + tag())).string();
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, STDERR_FILENO);
    execl(KELP_CLI_PATH, KELP_CLI_PATH, "bench", looping.c_str(), "--seeds", "0..2", "--track", kTrack, "--timeout",
          "none", static_cast<char*>(nullptr));
    _exit(127);
  }
  sleep(1);  // past its start: the stop is asked for while help() runs
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 143) << status;
  std::ifstream said(err);
  std::string text((std::istreambuf_iterator<char>(said)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("interrupted after 0 of 2 runs; no line to keep"), std::string::npos) << text;
  std::filesystem::remove(err);
  unsetenv("KELP_LOAD_TEST_FILE");
}

}  // namespace
