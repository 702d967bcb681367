// `kelp bench --out`: each finished line is in the journal at once, so a sweep stopped by
// SIGINT (as a terminal sends it, to the whole process group), SIGTERM or even SIGKILL keeps
// every finished run, and --resume completes it to the lines of a sweep never stopped; lines
// made with other options are refused.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "cli_harness.h"

namespace kelp_cli_test {
namespace {

// Two tracks: small instances solved or not at once, larger ones that use up their budget
// (each ends its worker), so a stop can land amid any kind of run. Budgets bound every run.
const std::vector<std::string> kSweep = {
    "bench",   KELP_PLUGIN_PATH, "--track",
    kTrack,    "--track",        "variable_count=300,clauses_per_thousand_variables=3000",
    "--seeds", "0..120",         "--fuel",
    "5000000", "--jobs",         "2"};

std::vector<std::string> sweep_to(const std::string& out, const std::vector<std::string>& more = {}) {
  std::vector<std::string> args = kSweep;
  args.insert(args.end(), {"--out", out});
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// The lines without their timings, in file order.
std::vector<nlohmann::json> untimed_lines(const std::string& text) {
  std::vector<nlohmann::json> lines = json_lines(text);
  for (nlohmann::json& line : lines) {
    for (const char* varies : {"elapsed_seconds", "wall_seconds", "cpu_seconds", "peak_memory_bytes"})
      line.erase(varies);
  }
  return lines;
}

// Starts kelp in a process group of its own, waits until its journal holds `lines` lines,
// sends `signal` (to the whole group for SIGINT, as a terminal's Ctrl-C does) and returns its
// exit status, or 128 + the signal that ended it.
int stop_midway(const std::vector<std::string>& args, const std::string& journal, int signal, int lines,
                const std::string& err_path) {
  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    exec_kelp(args);
  }
  setpgid(pid, pid);
  // Bounded by the sweep itself: it ends on its own once every run is done.
  for (int status = 0; waitpid(pid, &status, WNOHANG) == 0;) {
    if (line_count(read_file(journal)) >= lines) break;
    usleep(1000);
  }
  kill(signal == SIGINT ? -pid : pid, signal);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(BenchResumeTest, ASweepStoppedBySigintSigtermOrSigkillKeepsEveryFinishedLineAndResumesToTheWholeSweep) {
  std::string whole = scratch_file("whole.jsonl");
  ASSERT_EQ(kelp(sweep_to(whole)).status, 0);
  std::vector<nlohmann::json> expected = untimed_lines(read_file(whole));
  ASSERT_EQ(expected.size(), 240U);

  for (int signal : {SIGINT, SIGTERM, SIGKILL}) {
    SCOPED_TRACE(strsignal(signal));
    std::string out = scratch_file("stopped-" + std::to_string(signal) + ".jsonl");
    std::string journal = out + ".journal";
    std::string err = scratch_file("stopped-" + std::to_string(signal) + ".err");
    int status = stop_midway(sweep_to(out), journal, signal, 20, err);
    EXPECT_EQ(status, 128 + signal) << read_file(err);
    EXPECT_FALSE(std::filesystem::exists(out)) << "an unfinished sweep is not its --out";
    std::vector<nlohmann::json> kept = untimed_lines(read_file(journal));
    ASSERT_GE(kept.size(), 20U);
    ASSERT_LT(kept.size(), 240U) << "stopped midway";
    // Every kept line is a finished run, exactly as the whole sweep has it.
    for (const nlohmann::json& line : kept) {
      uint64_t seed = line["seed_index"];
      size_t track = line["track"] == kTrack ? 0 : 1;
      EXPECT_EQ(line, expected.at(seed * 2 + track));
    }
    if (signal != SIGKILL) {
      std::string said = read_file(err);
      std::string n = std::to_string(kept.size());
      std::string told = "interrupted after " + n;
      told.append(" of 240 runs; ").append(n).append(" lines kept in ").append(journal).append("\n");
      EXPECT_NE(said.find(told), std::string::npos) << said;
      EXPECT_EQ(said.find("kelp: error"), std::string::npos) << said;
    }
    CliResult again = kelp(sweep_to(out));
    EXPECT_EQ(again.status, 2) << "a journal is never overwritten";
    EXPECT_NE(again.err.find("add --resume"), std::string::npos) << again.err;

    CliResult resumed = kelp(sweep_to(out, {"--resume"}));
    ASSERT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_EQ(untimed_lines(read_file(out)), expected);
    EXPECT_FALSE(std::filesystem::exists(journal));
    EXPECT_NE(resumed.out.find("runs 240: "), std::string::npos) << "the summary counts the kept runs too";
    // Progress counts the kept runs as done from the start.
    EXPECT_EQ(resumed.err.rfind(std::to_string(kept.size()) + "/240 runs", 0), 0U) << resumed.err;
  }
}

// Runs kelp with files it writes limited to `bytes` (EFBIG past it, as a full disk gives
// ENOSPC); returns its exit status and fills `said` with its standard error.
int with_file_limit(uint64_t bytes, const std::vector<std::string>& args, std::string* said) {
  std::string err = scratch_file("limited.err");
  pid_t pid = fork();
  if (pid == 0) {
    rlimit limit{bytes, bytes};
    setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, SIG_IGN);
    int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, STDERR_FILENO);
    exec_kelp(args);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  *said = read_file(err);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(BenchResumeTest, FilesThatCannotGrowBreakTheSweepOffWithTheReasonAndLoseNoFinishedLine) {
  std::string out = scratch_file("limited.jsonl");
  std::string journal_path = out + ".journal";
  std::string said;
  EXPECT_EQ(with_file_limit(20000, sweep_to(out), &said), 1) << "not bad input: " << said;
  std::string journal = read_file(journal_path);
  EXPECT_NE(said.find("kelp: error: cannot write " + journal_path + ": File too large; "), std::string::npos) << said;
  EXPECT_NE(said.find(" lines kept in " + journal_path + " (--resume continues)"), std::string::npos) << said;
  ASSERT_FALSE(journal.empty());
  EXPECT_EQ(journal.back(), '\n') << "the journal ends with its last whole line";
  CliResult resumed = kelp(sweep_to(out, {"--resume"}));
  ASSERT_EQ(resumed.status, 0) << resumed.err;
  std::string whole = read_file(out);
  ASSERT_EQ(line_count(whole), 240);

  // The ordered file cannot be written: the journal and the old --out stay as they were.
  size_t half = whole.find('\n', whole.size() / 2) + 1;
  size_t last = whole.rfind('\n', whole.size() - 2) + 1;
  std::string old_out = whole.substr(0, half);
  std::string kept = whole.substr(half, last - half);
  std::ofstream(out, std::ios::binary | std::ios::trunc) << old_out;
  std::ofstream(journal_path, std::ios::binary | std::ios::trunc) << kept;
  uint64_t limit = kept.size() + 3 * (whole.size() - last);  // room for the last run's line
  ASSERT_LT(limit, whole.size());
  EXPECT_EQ(with_file_limit(limit, sweep_to(out, {"--resume"}), &said), 1) << said;
  EXPECT_NE(said.find("kelp: error: --out " + out + ": cannot write " + out + ".tmp-"), std::string::npos) << said;
  EXPECT_NE(said.find(": File too large"), std::string::npos) << said;
  EXPECT_EQ(read_file(out), old_out);
  EXPECT_EQ(line_count(read_file(journal_path)), line_count(kept) + 1) << "the new run's line is kept too";
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(out).parent_path())) {
    EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
  }
  ASSERT_EQ(kelp(sweep_to(out, {"--resume"})).status, 0);
  EXPECT_EQ(untimed_lines(read_file(out)), untimed_lines(whole));
}

TEST(BenchResumeTest, ResumeStartsAFirstSweepCompletesAPartialOutAndLeavesAWholeOneAsItIs) {
  std::string out = scratch_file("first.jsonl");
  CliResult first = kelp(sweep_to(out, {"--resume", "--shard", "1/3"}));
  ASSERT_EQ(first.status, 0) << first.err;
  std::string whole = read_file(out);
  std::vector<nlohmann::json> expected = untimed_lines(whole);
  ASSERT_EQ(expected.size(), 80U);

  CliResult again = kelp(sweep_to(out, {"--resume", "--shard", "1/3"}));
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(read_file(out), whole) << "nothing was missing, nothing ran";
  EXPECT_NE(again.err.find("80/80 runs"), std::string::npos) << again.err;

  // A partial --out (cut by hand, its last line torn): only what it lacks runs.
  std::string partial = whole.substr(0, whole.find('\n', whole.size() / 2) + 40);
  std::ofstream(out, std::ios::binary | std::ios::trunc) << partial;
  CliResult completed = kelp(sweep_to(out, {"--resume", "--shard", "1/3"}));
  ASSERT_EQ(completed.status, 0) << completed.err;
  EXPECT_EQ(untimed_lines(read_file(out)), expected);
  EXPECT_EQ(read_file(out).substr(0, partial.rfind('\n')), partial.substr(0, partial.rfind('\n')))
      << "kept lines are copied as they were, timings and all";
}

TEST(BenchResumeTest, LinesMadeWithOtherOptionsAreRefusedAndLeftAsTheyAre) {
  // The plugin as a file of its own, so that its bytes can change under the same path.
  std::string plugin = scratch_file("plugin-copy.so");
  std::filesystem::copy_file(KELP_PLUGIN_PATH, plugin);
  std::string out = scratch_file("refused.jsonl");
  std::vector<std::string> base = {"bench", plugin,   "--track", kTrack,  "--seeds",
                                   "0..6",  "--fuel", "3000000", "--out", out};
  ASSERT_EQ(kelp(base).status, 0);
  std::string lines = read_file(out);
  std::string journal = out + ".journal";
  std::filesystem::rename(out, journal);  // as a sweep stopped after its sixth run leaves it

  struct Case {
    std::string option;
    std::string value;
    const char* said;
  };
  const Case cases[] = {
      {"--fuel", "3000001", "fuel was \"3000000\", now \"3000001\""},
      {"--hyperparameters", "{}", "hyperparameters_sha256 was null, now \"44136fa3"},
      {"--timeout", "9", "timeout_seconds was null, now 9.0"},
      {"--seeds", "0..7", "seeds was \"0..6\", now \"0..7\""},
      {"--track", "variable_count=100,clauses_per_thousand_variables=451", "track was"},
      {"--shard", "1/2", "is seed index 0, not of this shard"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    std::vector<std::string> args = base;
    auto at = std::find(args.begin(), args.end(), c.option);
    if (at == args.end()) {
      args.insert(args.end(), {c.option, c.value});
    } else {
      *(at + 1) = c.value;
    }
    args.emplace_back("--resume");
    CliResult refused = kelp(args);
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(line_count(refused.err), 1) << refused.err;
    EXPECT_NE(refused.err.find("kelp: error: --resume: " + journal + " line 1 "), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find(c.said), std::string::npos) << refused.err;
    if (c.option == "--fuel") {
      // As docs/cli.md shows it.
      EXPECT_EQ(refused.err, "kelp: error: --resume: " + journal +
                                 " line 1 was made with other options (fuel was \"3000000\", now \"3000001\")\n");
    }
  }
  // Other bytes at the same path are another plugin.
  std::ofstream(plugin, std::ios::binary | std::ios::app) << '\0';
  CliResult rebuilt =
      kelp({"bench", plugin, "--track", kTrack, "--seeds", "0..6", "--fuel", "3000000", "--out", out, "--resume"});
  EXPECT_EQ(rebuilt.status, 2);
  EXPECT_NE(rebuilt.err.find("plugin_sha256 was \""), std::string::npos) << rebuilt.err;
  CliResult garbage = kelp({"bench", KELP_PLUGIN_PATH, "--track", kTrack, "--seeds", "0..6", "--out",
                            scratch_file("garbage.jsonl"), "--resume"});
  ASSERT_EQ(garbage.status, 0) << "no files: a first run";
  std::ofstream(scratch_file("garbage.jsonl"), std::ios::app) << "not json\n";
  EXPECT_NE(kelp({"bench", KELP_PLUGIN_PATH, "--track", kTrack, "--seeds", "0..6", "--out",
                  scratch_file("garbage.jsonl"), "--resume"})
                .err.find("line 7 is not a line of kelp bench"),
            std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(scratch_file("garbage.jsonl.journal")))
      << "a refused --out leaves no journal behind";

  EXPECT_EQ(read_file(journal), lines) << "a refused resume leaves the journal as it was";
  EXPECT_FALSE(std::filesystem::exists(out));
  CliResult same = kelp({"bench", plugin, "--track", kTrack, "--seeds", "0..6", "--fuel", "3000000", "--out", out});
  EXPECT_EQ(same.status, 2) << "nor does a sweep without --resume take it over";
  EXPECT_EQ(kelp({"bench", KELP_PLUGIN_PATH, "--track", kTrack, "--seeds", "0..6", "--resume"}).status, 2)
      << "--resume needs --out";
}

TEST(BenchResumeTest, ASecondRunnerOnTheSameFileRefusesAtOnceAndTheFirstWritesItWhole) {
  std::string out = scratch_file("twice.jsonl");
  std::string journal = out + ".journal";
  std::string err = scratch_file("twice.err");
  pid_t first = fork();
  if (first == 0) {
    int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, STDERR_FILENO);
    dup2(fd, STDOUT_FILENO);
    exec_kelp(sweep_to(out, {"--resume"}));
  }
  // Bounded by the sweep itself: it ends on its own once every run is done.
  int status = 0;
  bool ended = false;
  while (line_count(read_file(journal)) < 5) {
    if (waitpid(first, &status, WNOHANG) == first) {
      ended = true;
      break;
    }
    usleep(1000);
  }
  ASSERT_FALSE(ended) << read_file(err);
  for (const std::vector<std::string>& more : {std::vector<std::string>{"--resume"}, std::vector<std::string>{}}) {
    CliResult second = kelp(sweep_to(out, more));
    EXPECT_EQ(second.status, 2) << second.err;
    std::string expected = "kelp: error: --out " + out + ": another kelp bench (PID ";
    expected += std::to_string(first) + ") is running this sweep (it holds " + journal;
    expected += "); wait for it to end, or stop it, before resuming\n";
    EXPECT_EQ(second.err, expected);
  }
  ASSERT_EQ(waitpid(first, &status, 0), first);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << read_file(err);
  std::vector<nlohmann::json> lines = untimed_lines(read_file(out));
  ASSERT_EQ(lines.size(), 240U);
  std::set<std::pair<uint64_t, std::string>> runs;
  for (const nlohmann::json& line : lines) runs.emplace(line["seed_index"], line["track"]);
  EXPECT_EQ(runs.size(), 240U) << "each run once";
}

TEST(BenchResumeTest, ARepeatedConflictingOrTooDeepJournalLineIsRefusedNamingFileAndLine) {
  std::string out = scratch_file("edited.jsonl");
  std::vector<std::string> base = {"bench", KELP_PLUGIN_PATH, "--track", kTrack, "--seeds", "0..4", "--out", out};
  ASSERT_EQ(kelp(base).status, 0);
  std::string whole = read_file(out);
  std::vector<std::string> lines;
  for (size_t at = 0; at < whole.size();) {
    size_t end = whole.find('\n', at);
    lines.push_back(whole.substr(at, end + 1 - at));
    at = end + 1;
  }
  ASSERT_EQ(lines.size(), 4U);
  std::string journal = out + ".journal";
  std::string other = lines[1];
  other.replace(other.find("\"elapsed_seconds\":"), 18, "\"elapsed_seconds\":1");
  std::string deep = "{\"outcome\":\"solved\",\"x\":" + std::string(200000, '[') + "\n";
  struct Case {
    std::string journal;
    std::string out;  // "" when there is none
    std::string said;
  };
  const Case cases[] = {
      {lines[0] + lines[1] + lines[0], "", journal + " line 3 repeats the run of line 1 (seed index 0)"},
      {lines[0] + lines[1], lines[2] + other, out + " line 2 differs from line 2 of " + journal + " (seed index 1)"},
      {lines[0] + deep, "", journal + " line 2 nests deeper than 64 levels"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    std::ofstream(journal, std::ios::binary | std::ios::trunc) << c.journal;
    std::filesystem::remove(out);
    if (!c.out.empty()) std::ofstream(out, std::ios::binary | std::ios::trunc) << c.out;
    std::vector<std::string> args = base;
    args.emplace_back("--resume");
    CliResult refused = kelp(args);
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.err, "kelp: error: --resume: " + c.said + "\n");
    EXPECT_EQ(read_file(journal), c.journal) << "left as it was";
  }
  // The same line in both files (a runner ended between the rename and the removal) is one run.
  std::ofstream(journal, std::ios::binary | std::ios::trunc) << lines[0] + lines[1];
  std::ofstream(out, std::ios::binary | std::ios::trunc) << whole;
  std::vector<std::string> args = base;
  args.emplace_back("--resume");
  CliResult resumed = kelp(args);
  ASSERT_EQ(resumed.status, 0) << resumed.err;
  EXPECT_EQ(read_file(out), whole);
}

}  // namespace
}  // namespace kelp_cli_test

namespace kelp_cli_test {
namespace {

// A folder of CNF files, each run on ten seed indices: a line per file and seed, file by file,
// the seed index in the solver's seed; stopped by SIGKILL it resumes to the same lines, and
// its shards, merged in any order by `kelp merge`, are the unsharded sweep's file.
TEST(BenchResumeTest, FilesRunOnSeedsResumeAfterSigkillAndTheirShardsMergeToTheWholeSweep) {
  std::string folder = scratch_file("seeded-set");
  std::filesystem::create_directories(folder);
  for (int k = 0; k < 20; ++k) {
    char seed[3];
    std::snprintf(seed, sizeof seed, "%02x", k + 2);
    // Half of them solved or not at once, half using up their budget, so that a stop lands midway.
    CliResult made = kelp({"generate", "--seed", seed + std::string(62, '0'), "--track",
                           k % 2 == 0 ? "variable_count=50,clauses_per_thousand_variables=450"
                                      : "variable_count=300,clauses_per_thousand_variables=3000",
                           "--format", "dimacs"});
    ASSERT_EQ(made.status, 0) << made.err;
    scratch_file("seeded-set/" + std::string(seed) + ".cnf", made.out);
  }
  const std::vector<std::string> sweep = {"bench",   KELP_PLUGIN_PATH, "--instances", folder,
                                          "--seeds", "0..10",          "--fuel",      "3000000"};
  auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> args = sweep;
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  std::string whole = scratch_file("seeded-whole.jsonl");
  ASSERT_EQ(kelp(with({"--out", whole, "--jobs", "2"})).status, 0);
  std::vector<nlohmann::json> expected = untimed_lines(read_file(whole));
  ASSERT_EQ(expected.size(), 200U);
  CliResult once = kelp({"bench", KELP_PLUGIN_PATH, "--instances", folder, "--fuel", "3000000", "--jobs", "2"});
  ASSERT_EQ(once.status, 0) << once.err;
  std::vector<nlohmann::json> unseeded = untimed_lines(once.out);
  std::set<std::string> seeds;
  for (size_t k = 0; k < expected.size(); ++k) {
    SCOPED_TRACE(k);
    nlohmann::json line = expected[k];
    EXPECT_EQ(line["instance_index"], k / 10);
    EXPECT_EQ(line["seed_index"], k % 10);
    EXPECT_EQ(line["instance"], unseeded.at(k / 10)["instance"]);
    char seed[17];
    std::snprintf(seed, sizeof seed, "%02zx00000000000000", k % 10);
    EXPECT_EQ(line["seed"], seed + std::string(48, '0'));
    seeds.insert(line["seed"].get<std::string>() + line["assignment"].dump());
    // A CNF file's own seed is seed index 0's: that run is the file's run without --seeds.
    if (k % 10 == 0) {
      line.erase("seed_index");
      line.erase("sweep");
      nlohmann::json plain = unseeded.at(k / 10);
      plain.erase("sweep");
      EXPECT_EQ(line, plain);
    }
  }
  EXPECT_GT(seeds.size(), 20U) << "the seeds steer the solver";
  EXPECT_EQ(expected[0]["sweep"]["seeds"], "0..10");
  EXPECT_EQ(expected[0]["sweep"]["runs"], 200);

  std::string out = scratch_file("seeded-stopped.jsonl");
  std::string err = scratch_file("seeded-stopped.err");
  EXPECT_EQ(stop_midway(with({"--out", out, "--jobs", "1"}), out + ".journal", SIGKILL, 20, err), 128 + SIGKILL);
  size_t kept = untimed_lines(read_file(out + ".journal")).size();
  EXPECT_GE(kept, 20U);
  EXPECT_LT(kept, 200U);
  CliResult resumed = kelp(with({"--out", out, "--resume", "--jobs", "2"}));
  ASSERT_EQ(resumed.status, 0) << resumed.err;
  EXPECT_EQ(untimed_lines(read_file(out)), expected);

  std::vector<std::string> shards;
  for (int k = 0; k < 3; ++k) {
    shards.push_back(scratch_file("seeded-shard-" + std::to_string(k) + ".jsonl"));
    ASSERT_EQ(kelp(with({"--shard", std::to_string(k) + "/3", "--out", shards.back(), "--jobs", "2"})).status, 0);
  }
  std::string merged = scratch_file("seeded-merged.jsonl");
  CliResult merge = kelp({"merge", shards[2], shards[0], shards[1], "--out", merged});
  ASSERT_EQ(merge.status, 0) << merge.err;
  EXPECT_EQ(untimed_lines(read_file(merged)), expected);
  // A shard whose lines were reordered and given CRLF endings, another on standard input: the
  // same file, byte for byte.
  std::vector<std::string> reordered;
  std::istringstream lines(read_file(shards[1]));
  for (std::string line; std::getline(lines, line);) reordered.insert(reordered.begin(), line + "\r\n");
  std::string edited;
  for (const std::string& line : reordered) edited += line;
  CliResult mixed =
      kelp({"merge", shards[0], scratch_file("seeded-reordered.jsonl", edited), "-"}, read_file(shards[2]));
  ASSERT_EQ(mixed.status, 0) << mixed.err;
  EXPECT_EQ(mixed.out, read_file(merged));
  // Shards that are not one whole sweep, or not lines of a sweep at all, write nothing.
  struct Case {
    std::vector<std::string> shards;
    int status;
    std::string said;
  };
  const std::string refused = "the shards are not one whole sweep: ";
  const std::vector<Case> cases = {
      {{shards[0], shards[1]},
       1,
       refused + "66 of the sweep's 200 runs are missing (instance indices 0 seed 2, 0 seed 5,"},
      {{shards[0], shards[1], shards[2], shards[1]}, 1, refused + "67 instance(s) run more than once"},
      {{shards[0], shards[1], shards[2], scratch_file("seeded-once.jsonl", once.out)},
       1,
       refused + "the lines come from 2 different sweeps"},
      {{scratch_file("unnamed.jsonl", "{\"outcome\":\"solved\",\"seed_index\":1}\n")},
       1,
       refused + "the lines do not name their sweep"},
      {{shards[0], scratch_file("not-a-line.jsonl", "[1]\n")}, 2, "not-a-line.jsonl: line 1: expected a JSON line"},
      {{scratch_file("absent.jsonl") + ".none"}, 2, "cannot open: No such file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    std::string target = scratch_file("seeded-refused.jsonl");
    std::vector<std::string> args = {"merge"};
    args.insert(args.end(), c.shards.begin(), c.shards.end());
    args.insert(args.end(), {"--out", target});
    CliResult result = kelp(args);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.err.rfind("kelp: error: ", 0), 0U) << result.err;
    EXPECT_NE(result.err.find(c.said), std::string::npos) << result.err;
    EXPECT_EQ(line_count(result.err), 1) << result.err;
    EXPECT_FALSE(std::filesystem::exists(target));
  }
}

}  // namespace
}  // namespace kelp_cli_test
