// `kelp bench --instances`: a sweep over DIMACS and Challenge JSON files, plain, gzip'ed or
// xz'ed, named or found in folders in a fixed order; each line names its file and is what
// `kelp run` says of that file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "cli_harness.h"

namespace kelp_cli_test {
namespace {

// These tests hold a `bench` sweep over files against the same files given one at a time to `run`.
// Instances come from `kelp generate` and are stored as scratch files, some of them then
// compressed. Sweep lines and single runs meet as JSON once the fields that only the sweep adds,
// and the measurements that vary between runs, are erased. The sweep is then repeated in two
// shards whose summary must match the unsharded one. The second test feeds in unusable files and
// options, and expects exit status 2 with a single error line.
nlohmann::json run_fields(nlohmann::json line) {
  for (const char* key : {"instance_index", "instance", "instance_hash", "sweep", "elapsed_seconds", "wall_seconds",
                          "cpu_seconds", "peak_memory_bytes"}) {
    line.erase(key);
  }
  return line;
}

// The seed is 64 hex digits: the two given and 62 zeros. Calls with the same seed byte and another
// format describe the same clauses, which the hash comparison relies on. A failed command is only
// recorded, since ASSERT needs a void function; the caller still gets whatever was printed.
std::string generated(const std::string& seed_byte, const std::string& format) {
  CliResult made =
      kelp({"generate", "--seed", seed_byte + std::string(62, '0'), "--track", kTrack, "--format", format});
  EXPECT_EQ(made.status, 0) << made.err;
  return made.out;
}

// A failed ASSERT leaves only this helper, so the calling test records the failure and goes on.
void shell(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

TEST(BenchInstancesTest, AFolderOfCompressedAndPlainFilesIsSweptInPathOrderEachLineAsRunSaysIt) {
  std::string folder = scratch_file("set");
  // Must come before the list below, whose initialisers already write files into this folder.
  std::filesystem::create_directories(folder + "/sub");
  // What each file holds, as `kelp run` is to read it: --cnf or --challenge, uncompressed.
  std::vector<std::pair<std::string, std::vector<std::string>>> files = {
      {folder + "/a.cnf", {"--cnf", scratch_file("set/a.cnf", generated("02", "dimacs"))}},
      {folder + "/b.json", {"--challenge", scratch_file("set/b.json", generated("03", "json"))}},
      {folder + "/d.cnf.xz", {"--cnf", scratch_file("d.cnf", generated("05", "dimacs"))}},
      {folder + "/sub/c.cnf.gz", {"--cnf", scratch_file("c.cnf", generated("04", "dimacs"))}},
      {std::string(KELP_CLI_DATA_DIR) + "/competition.cnf",
       {"--cnf", std::string(KELP_CLI_DATA_DIR) + "/competition.cnf"}},
  };
  // The plain originals lie outside the swept folder: inside it they would add lines to the sweep.
  // `-c` leaves them in place for the single runs to read.
  shell("xz -c '" + scratch_file("d.cnf") + "' > '" + folder + "/d.cnf.xz'");
  shell("gzip -c '" + scratch_file("c.cnf") + "' > '" + folder + "/sub/c.cnf.gz'");
  scratch_file("set/notes.txt", "not an instance, and not taken for one\n");

  // The folder's files come first, by path, so `d.cnf.xz` precedes `sub/c.cnf.gz`; the file named
  // after the folder is last. Two jobs must not disturb that order.
  std::vector<std::string> sweep = {"bench", KELP_PLUGIN_PATH, "--fuel", "3000000",         "--jobs",
                                    "2",     "--instances",    folder,   files.back().first};
  CliResult whole = kelp(sweep);
  ASSERT_EQ(whole.status, 0) << whole.err;
  auto lines = json_lines(whole.out);
  ASSERT_EQ(lines.size(), files.size()) << whole.out;
  for (size_t k = 0; k < files.size(); ++k) {
    SCOPED_TRACE(files[k].first);
    EXPECT_EQ(lines[k]["instance_index"], k);
    EXPECT_EQ(lines[k]["instance"], files[k].first);
    std::vector<std::string> run = {"run", KELP_PLUGIN_PATH, "--fuel", "3000000", "--json"};
    run.insert(run.end(), files[k].second.begin(), files[k].second.end());
    CliResult single = kelp(run);
    ASSERT_LE(single.status, 1) << single.err;
    nlohmann::json expected = json_of(single);
    // Only measurements are dropped on this side, so a field that just one of the two commands
    // prints makes the comparison fail.
    for (const char* varies : {"elapsed_seconds", "wall_seconds", "cpu_seconds", "peak_memory_bytes"}) {
      expected.erase(varies);
    }
    EXPECT_EQ(run_fields(lines[k]), expected);
  }
  // The content hash of a DIMACS file and of the Challenge JSON of the same clauses agree.
  EXPECT_EQ(
      lines[1]["instance_hash"],
      json_lines(kelp({"bench", KELP_PLUGIN_PATH, "--instances", scratch_file("b.cnf", generated("03", "dimacs"))})
                     .out)[0]["instance_hash"]);
  // Guards against a hash that is the same for every file.
  EXPECT_NE(lines[0]["instance_hash"], lines[1]["instance_hash"]);
  EXPECT_EQ(lines[0]["sweep"]["instances"], 5);
  EXPECT_TRUE(lines[0]["sweep"]["seeds"].is_null());

  // Shards over files merge into the whole; one alone is missing the others.
  std::vector<std::string> shard_files;
  for (int k = 0; k < 2; ++k) {
    std::string out = scratch_file("files-" + std::to_string(k) + ".jsonl");
    std::vector<std::string> args = sweep;
    args.insert(args.end(), {"--shard", std::to_string(k) + "/2", "--out", out});
    ASSERT_EQ(kelp(args).status, 0);
    shard_files.push_back(out);
  }
  CliResult merged = kelp({"summarize", shard_files[0], shard_files[1]});
  EXPECT_EQ(merged.status, 0) << merged.err;
  // Takes as many characters from the sweep's standard error, starting at its summary, as the
  // merged summary's first line has; what follows there is not compared.
  EXPECT_EQ(merged.out.substr(0, merged.out.find('\n')),
            whole.err.substr(whole.err.find("runs 5: "), merged.out.find('\n')));
  // Shard 1/2 holds indices 1 and 3 of 0 to 4, which leaves 0, 2 and 4 missing.
  CliResult alone = kelp({"summarize", shard_files[1]});
  EXPECT_EQ(alone.status, 1);
  EXPECT_NE(alone.err.find("3 of the sweep's 5 runs are missing (instance indices 0, 2, 4)"), std::string::npos)
      << alone.err;
}

TEST(BenchInstancesTest, FilesThatCannotBeSweptGetOneLineThatNamesThem) {
  std::string empty = scratch_file("empty-set");
  std::filesystem::create_directories(empty);
  scratch_file("empty-set/readme.md", "no instances here\n");
  std::string good = scratch_file("good.cnf", generated("02", "dimacs"));
  std::string bad = scratch_file("bad.cnf", "p cnf 3 1\n1 2 x 0\n");
  // A gzip header and then junk: sized by hand, since the header holds a NUL.
  constexpr char kTorn[] = "\x1f\x8b\x08\x00 not the rest of a gzip stream";
  // Without a length the string would end after three bytes, at the NUL; the 1 taken off is the
  // literal's own terminator.
  std::string torn = scratch_file("torn.cnf.gz", std::string(kTorn, sizeof kTorn - 1));
  struct Case {
    std::vector<std::string> args;
    std::string said;
  };
  const std::vector<Case> cases = {
      {{"--instances", empty}, "--instances " + empty + ": no instance files"},
      {{"--instances", scratch_file("absent.cnf")}, "--instances " + scratch_file("absent.cnf") + ": No such file"},
      {{"--instances", good, bad}, bad + ": line 2"},
      {{"--instances", torn}, torn + ": not a whole gzip stream"},
      {{"--instances", good, "--track", kTrack}, "--instances does not go with --track"},
      {{"--track", kTrack}, "expected --track TRACK and --seeds A..B, or --instances PATH..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    std::vector<std::string> args = {"bench", KELP_PLUGIN_PATH, "--jobs", "1"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    CliResult result = kelp(args);
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find("kelp: error: " + c.said), std::string::npos) << result.err;
    // Counting starts at the error itself, so earlier output does not matter but a second line
    // after it fails.
    EXPECT_EQ(line_count(result.err.substr(result.err.find("kelp: error"))), 1) << result.err;
  }
}

}  // namespace
}  // namespace kelp_cli_test
