// `kelp compare` through the real binary: a sweep matches itself and its reruns run for run;
// a plugin whose one block weighs a unit more fails the comparison and names the runs whose
// fuel moved; files renamed and rewritten keep their runs for compare and for --resume.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "cli_harness.h"

namespace kelp_cli_test {
namespace {

// Each test runs the real binary through `kelp` and judges it by exit status and by the text or
// JSON it prints. `bench_to` only builds the arguments of a bench command, while `swept` runs them
// and hands back the path of the sweep file, which the tests then give to compare, to --resume or
// to --check as a baseline. Status 0 stands for no gated change, 1 for a change or a missing run,
// and 2 for input that was refused, so the tests keep the three apart. The expected counts follow
// from the default of 30 seeds, so a change to that range must be carried into the expected texts.
std::vector<std::string> bench_to(const std::string& plugin, const std::string& out,
                                  const std::vector<std::string>& more = {}) {
  std::vector<std::string> args = {"bench", plugin, "--fuel", "3000000", "--jobs", "2", "--out", out};
  // `more` replaces the default runs instead of adding to them, so a caller that passes anything
  // must also name its own track and seeds, or its instances.
  if (more.empty()) {
    args.insert(args.end(), {"--track", kTrack, "--seeds", "0..30"});
  } else {
    args.insert(args.end(), more.begin(), more.end());
  }
  return args;
}

// A failed bench is recorded with EXPECT, since gtest's ASSERT macros cannot be used in a function
// that returns a value. The path comes back even then, so the caller's own checks still run on
// whatever file there is.
std::string swept(const std::string& plugin, const std::string& name, const std::vector<std::string>& more = {}) {
  std::string out = scratch_file(name);
  CliResult made = kelp(bench_to(plugin, out, more));
  EXPECT_EQ(made.status, 0) << made.err;
  return out;
}

// The seed range leaves out its end: 0..30 is 30 runs, indexes 0 to 29, and every count below
// rests on that.
TEST(CompareCliTest, ASweepMatchesItselfItsRerunsAndItsShardsRunForRun) {
  std::string base = swept(KELP_PLUGIN_PATH, "base.jsonl");
  CliResult self = kelp({"compare", base, base});
  EXPECT_EQ(self.status, 0) << self.out << self.err;
  EXPECT_NE(self.out.find("matched 30, only in BASE 0, only in NEW 0"), std::string::npos) << self.out;
  EXPECT_NE(self.out.find("fuel       up 0 (beyond the tolerance of 0 %: 0), down 0, same 30"), std::string::npos);
  // Twenty reruns, gated on every kind of change; and shards given as a side of several files.
  for (int rerun = 0; rerun < 20; ++rerun) {
    // All four gates are named so that a rerun that differs in outcome, fuel, signature or memory
    // ends in status 1. The default gates would let a changed signature through.
    CliResult again =
        kelp({"compare", base, swept(KELP_PLUGIN_PATH, "rerun.jsonl"), "--fail-on", "answers,fuel,signature,memory"});
    EXPECT_EQ(again.status, 0) << again.out;
  }
  std::string shards;
  for (int k = 0; k < 2; ++k) {
    std::string shard = swept(KELP_PLUGIN_PATH, "shard-" + std::to_string(k) + ".jsonl",
                              {"--track", kTrack, "--seeds", "0..30", "--shard", std::to_string(k) + "/2"});
    // A side made of several files is one argument with commas between the paths, so the scratch
    // paths themselves must hold no comma.
    shards += (k == 0 ? "" : ",") + shard;
  }
  CliResult sharded = kelp({"compare", base, shards, "--fail-on", "answers,fuel,signature,memory"});
  EXPECT_EQ(sharded.status, 0) << sharded.out;

  // Half the runs missing on one side: exit status 1, the missing runs named.
  CliResult half = kelp({"compare", base, shards.substr(0, shards.find(','))});
  // Cutting at the first comma leaves shard 0 of 2 alone, which has 15 of the 30 runs. The first
  // run named as missing is seed index 1, because index 0 fell to the shard that was kept.
  EXPECT_EQ(half.status, 1);
  EXPECT_NE(half.out.find("only in BASE: 15 (the first 10)\n  seed index 1\n"), std::string::npos) << half.out;
}

// The two plugins should differ in cost alone: no answer may be lost or gained, and only the fuel
// may give the comparison a reason to fail.
TEST(CompareCliTest, AOneUnitHeavierBlockFailsTheComparisonAndNamesTheRunsWhoseFuelMoved) {
  std::string base = swept(KELP_WALK_PLUGIN_PATH, "walk.jsonl");
  std::string heavier = swept(KELP_WALK_HEAVIER_PLUGIN_PATH, "heavier.jsonl");
  CliResult table = kelp({"compare", base, heavier, "--worst", "2"});
  // No --fail-on is given here, so this also holds the default gates to failing on a rise in fuel.
  EXPECT_EQ(table.status, 1);
  EXPECT_NE(table.out.find("answers    lost 0, gained 0; other outcome changes 0"), std::string::npos) << table.out;
  EXPECT_NE(table.out.find("\nfuel up: "), std::string::npos) << table.out;
  EXPECT_NE(table.out.find("verdict    "), std::string::npos);

  CliResult json = kelp({"compare", base, heavier, "--json"});
  EXPECT_EQ(json.status, 1);
  // The failure is told on stderr, which leaves stdout as one JSON document that can still be
  // parsed when the status is 1.
  EXPECT_NE(json.err.find("kelp: error: "), std::string::npos) << json.err;
  auto parsed = nlohmann::json::parse(json.out);
  ASSERT_EQ(parsed["pairs"].size(), 30U);
  uint64_t moved = 0;
  for (const auto& pair : parsed["pairs"]) {
    SCOPED_TRACE(pair.dump());
    EXPECT_EQ(pair["base"]["outcome"], pair["new"]["outcome"]);
    // Every run flips or solves at once; each flip costs more (one unit, in an optimised build).
    EXPECT_GE(pair["fuel_delta"].get<int64_t>(), 0);
    // A delta of 0 is allowed, as a run that never reaches the heavier block costs the same. Such
    // runs are left out of `moved`, which the summary must match exactly.
    if (pair["fuel_delta"].get<int64_t>() > 0) {
      ++moved;
      // The signature may change too, where the build gives the prefetch a block of its own.
      EXPECT_EQ(pair["changes"][0], "fuel_up");
    }
  }
  EXPECT_EQ(parsed["summary"]["changes"]["fuel_up"], moved);
  // Regressions equal the fuel rises alone, so a signature that changed along with the fuel must
  // not count a run twice, nor count by itself under the default gates.
  EXPECT_EQ(parsed["summary"]["regressions"], moved);
  EXPECT_GT(moved, 0U);

  // Within a tolerance, or gated on other kinds of change, it passes.
  EXPECT_EQ(kelp({"compare", base, heavier, "--tolerance", "1"}).status, 0);
  EXPECT_EQ(kelp({"compare", base, heavier, "--fail-on", "answers,memory"}).status, 0);
  CliResult csv = kelp({"compare", base, heavier, "--csv"});
  // One line for each of the 30 pairs and one more above them.
  EXPECT_EQ(line_count(csv.out), 31);
}

// Each clause on its own line, tabs for spaces, a comment between clauses, CRLF line ends.
std::string rewritten(const std::string& dimacs) {
  std::string text = "c rewritten\r\n";
  for (char c : dimacs) {
    // A clause line "1 -2 0" comes out as "1", tab, space, "-2", tab, space, "0", then CRLF and a
    // comment line. The literals and their order stay, so the instance is the same though hardly a
    // byte run of the file is.
    if (c == ' ') {
      text += "\t ";
    } else if (c == '\n') {
      text += "\r\nc between\r\n";
    } else {
      text += c;
    }
  }
  return text;
}

// Runs on instance files must pair by the content of the instance. The folder is changed and the
// text rewritten, and neither may make a run look new.
TEST(CompareCliTest, RenamedFoldersAndRewrittenFilesKeepTheirRunsForCompareAndResume) {
  std::string set = scratch_file("set");
  std::string moved = scratch_file("moved");
  std::filesystem::create_directories(set);
  std::filesystem::create_directories(moved);
  for (int k = 0; k < 5; ++k) {
    // The seed is 64 digits long: k = 0 gives "02" and 62 zeros, k = 4 gives "06" and 62 zeros, so
    // the five instances come from five different seeds.
    std::string seed = "0" + std::to_string(k + 2) + std::string(62, '0');
    CliResult made = kelp({"generate", "--seed", seed, "--track", kTrack, "--format", "dimacs"});
    ASSERT_EQ(made.status, 0);
    std::string name = "/i" + std::to_string(k) + ".cnf";
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // on disk before bench reads the folder.
    std::ofstream(set + name) << made.out;
    std::ofstream(moved + name) << rewritten(made.out);
  }
  std::string before = swept(KELP_PLUGIN_PATH, "set.jsonl", {"--instances", set});
  std::string after = swept(KELP_PLUGIN_PATH, "moved.jsonl", {"--instances", moved});
  CliResult same = kelp({"compare", before, after, "--fail-on", "answers,fuel,signature,memory"});
  EXPECT_EQ(same.status, 0) << same.out;
  EXPECT_NE(same.out.find("matched 5, only in BASE 0, only in NEW 0"), std::string::npos) << same.out;

  // --resume over the moved files keeps the lines made of the old ones, and runs the rest.
  std::string resumed = scratch_file("resumed.jsonl");
  std::ifstream lines(before);
  std::ofstream cut(resumed);
  std::string line;
  // The first three of the five lines are kept, as if the sweep had been stopped there. `k` is
  // tested before the read, so no fourth line is taken.
  for (int k = 0; k < 3 && std::getline(lines, line); ++k) cut << line << "\n";
  // Closed by hand because bench reads this file next, and lines still in the stream's buffer
  // would be missing from it.
  cut.close();
  CliResult resume = kelp(bench_to(KELP_PLUGIN_PATH, resumed, {"--instances", moved, "--resume"}));
  ASSERT_EQ(resume.status, 0) << resume.err;
  auto kept = json_lines(read_file(resumed));
  ASSERT_EQ(kept.size(), 5U);
  EXPECT_EQ(kept[0]["instance"], set + "/i0.cnf");
  EXPECT_EQ(kept[4]["instance"], moved + "/i4.cnf");
  EXPECT_EQ(kelp({"compare", before, resumed}).status, 0);

  // One literal changed is another instance: its runs are on one side only.
  std::string edited = read_file(set + "/i3.cnf");
  // `at` is the first character after the "p cnf" line, which is the sign or first digit of the
  // first clause's first literal.
  size_t at = edited.find('\n', edited.find("p cnf")) + 1;
  // Only the sign is turned, "-5" to "5" or "5" to "-5", so the variable and clause counts stay
  // the same and the literal itself has to tell the instances apart.
  if (edited[at] == '-') {
    edited.erase(at, 1);
  } else {
    edited.insert(at, 1, '-');
  }
  std::ofstream(moved + "/i3.cnf") << rewritten(edited);
  CliResult changed = kelp({"compare", before, swept(KELP_PLUGIN_PATH, "edited.jsonl", {"--instances", moved})});
  EXPECT_EQ(changed.status, 1);
  // The edited file counts once on each side: its old run has no partner in NEW, and its new run
  // has none in BASE.
  EXPECT_NE(changed.out.find("matched 4, only in BASE 1, only in NEW 1"), std::string::npos) << changed.out;
}

TEST(CompareCliTest, BadInputIsOneLineAndExitStatus2) {
  std::string base = scratch_file("lines.jsonl", R"({"seed_index":0,"outcome":"solved"})"
                                                 "\n");
  // The first line is good, so the error has to come from reading on, and has to give the number
  // 2.
  std::string broken = scratch_file("broken.jsonl", "{\"seed_index\":0,\"outcome\":\"solved\"}\nnot json\n");
  struct Case {
    std::vector<std::string> args;
    std::string said;
  };
  // The arguments go straight after "compare", so each case starts with the two sides and then
  // adds its options. The last three give a readable file on both sides, which leaves the option
  // as the one thing to refuse.
  const std::vector<Case> cases = {
      {{base, scratch_file("absent.jsonl")}, "absent.jsonl: cannot open: No such file"},
      {{base, broken}, "broken.jsonl: line 2: expected a JSON line of `kelp bench`"},
      {{base, scratch_file("empty.jsonl", "")}, "no lines of `kelp bench` in NEW"},
      {{base, base, "--tolerance", "-1"}, "invalid --tolerance '-1'"},
      {{base, base, "--fail-on", "speed"}, "invalid --fail-on 'speed': 'speed' is none of"},
      {{base, base, "--json", "--csv"}, "--json and --csv"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    std::vector<std::string> args = {"compare"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    CliResult result = kelp(args);
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find(c.said), std::string::npos) << result.err;
    // The whole error must fit on one line, so a usage text or a second message would fail here.
    EXPECT_EQ(line_count(result.err), 1) << result.err;
  }
}

}  // namespace
}  // namespace kelp_cli_test

namespace kelp_cli_test {
namespace {

// Two builds that differ: each table's deltas add up to the totals' difference, and the folded
// differential output has one line per path of either side.
TEST(ProfileDiffCliTest, TwoBuildsDifferExactlyPerFunctionLineAndPath) {
  std::vector<std::string> on = {"--seed", kSeed, "--track", kTrack};
  std::string a = scratch_file("a.json");
  std::string b = scratch_file("b.json");
  for (const auto& [plugin, out] : {std::pair{KELP_WALK_PROFILE_PATH, a}, {KELP_WALK_HEAVIER_PROFILE_PATH, b}}) {
    std::vector<std::string> args = {"profile", plugin, "--json"};
    args.insert(args.end(), on.begin(), on.end());
    CliResult made = kelp(args);
    ASSERT_EQ(made.status, 0) << made.err;
    // `out` is a full path, while `scratch_file` takes a bare name, so the part after the last
    // slash is passed. The same name must lead to the same path, as `a` and `b` are read from
    // there later.
    scratch_file(out.substr(out.rfind('/') + 1), made.out);
  }
  std::string folded = scratch_file("diff.folded");
  CliResult json = kelp({"profile", "--diff", a, b, "--json", "--folded", folded});
  ASSERT_EQ(json.status, 0) << json.err;
  auto diff = nlohmann::json::parse(json.out);
  int64_t total = diff["delta"].get<int64_t>();
  EXPECT_GT(total, 0);
  // The delta is B minus A. With the heavier build as B it has to be positive, which would catch
  // the two sides being swapped.
  EXPECT_EQ(total, nlohmann::json::parse(read_file(b))["profile_fuel"].get<int64_t>() -
                       nlohmann::json::parse(read_file(a))["profile_fuel"].get<int64_t>());
  // Each table splits the same fuel in its own way, so each must add up to the full difference. A
  // row dropped because it is on one side only would leave its sum short.
  for (const char* table : {"functions", "lines", "paths"}) {
    int64_t sum = 0;
    for (const auto& row : diff[table]) sum += row["delta"].get<int64_t>();
    EXPECT_EQ(sum, total) << table;
  }
  // A set, so that a path found in both profiles is counted once. That matches the folded file,
  // where such a path has one line carrying both sides.
  std::set<std::string> paths;
  for (const char* side : {"a.json", "b.json"}) {
    const nlohmann::json profile = nlohmann::json::parse(read_file(scratch_file(side)));
    for (const auto& path : profile["paths"]) {
      std::string stack;
      // Frames are joined as in folded stacks: "f" then "g" becomes "f;g", with no separator
      // before the first.
      for (const auto& frame : path["stack"]) stack += (stack.empty() ? "" : ";") + frame.get<std::string>();
      paths.insert(stack);
    }
  }
  std::string lines = read_file(folded);
  EXPECT_EQ(static_cast<size_t>(line_count(lines)), paths.size()) << lines;

  // The same from the two builds called now, and bad input.
  std::vector<std::string> live = {"profile", "--diff", KELP_WALK_PROFILE_PATH, KELP_WALK_HEAVIER_PROFILE_PATH,
                                   "--json"};
  live.insert(live.end(), on.begin(), on.end());
  // The whole documents are compared, so the profiles made now must equal the saved ones to the
  // unit, and the output may not depend on whether files or plugins were given.
  EXPECT_EQ(nlohmann::json::parse(kelp(live).out), diff);
  CliResult both = kelp({"profile", KELP_WALK_PROFILE_PATH, "--diff", a, b});
  EXPECT_EQ(both.status, 2);
  // This is valid JSON without the tables, so the refusal must come from the check of its fields,
  // and it names side B.
  CliResult broken = kelp({"profile", "--diff", a, scratch_file("broken.json", "{\"profile_fuel\": 3}")});
  EXPECT_EQ(broken.status, 2);
  EXPECT_NE(broken.err.find("--diff: B: no \"functions\""), std::string::npos) << broken.err;
}

}  // namespace
}  // namespace kelp_cli_test

namespace kelp_cli_test {
namespace {

// The comparison here is made by bench itself, so its exit status must carry the verdict and not
// just that the sweep ran.
TEST(BenchCheckCliTest, ASweepIsRunAndJudgedAgainstItsBaselineInOneCommand) {
  std::string baseline = swept(KELP_WALK_PLUGIN_PATH, "baseline.jsonl");
  // This goes to `bench_to` as `more` and so has to repeat the track and seeds of the baseline.
  // With other seeds the runs would not pair and the check would fail for that reason.
  std::vector<std::string> check = {"--track", kTrack, "--seeds", "0..30", "--check", baseline};
  CliResult same = kelp(bench_to(KELP_WALK_PLUGIN_PATH, scratch_file("same.jsonl"), check));
  EXPECT_EQ(same.status, 0) << same.out << same.err;
  EXPECT_NE(same.out.find("\ncompared with " + baseline + "\n"), std::string::npos) << same.out;
  EXPECT_NE(same.out.find("verdict    no change beyond the tolerance\n"), std::string::npos) << same.out;
  CliResult heavier = kelp(bench_to(KELP_WALK_HEAVIER_PLUGIN_PATH, scratch_file("heavier-check.jsonl"), check));
  EXPECT_EQ(heavier.status, 1);
  EXPECT_NE(heavier.out.find("run(s) changed beyond the tolerance (failing on answers, fuel)"), std::string::npos)
      << heavier.out;
  std::vector<std::string> tolerant = check;
  tolerant.insert(tolerant.end(), {"--tolerance", "1"});
  EXPECT_EQ(kelp(bench_to(KELP_WALK_HEAVIER_PLUGIN_PATH, scratch_file("tolerant.jsonl"), tolerant)).status, 0);

  // Refused before any run: no --out, a bad tolerance, a baseline that is not there.
  std::vector<std::string> no_out = {"bench", KELP_WALK_PLUGIN_PATH, "--track", kTrack, "--seeds", "0..3", "--check",
                                     baseline};
  // The arguments are written out by hand because `bench_to` always adds --out.
  EXPECT_NE(kelp(no_out).err.find("--check needs --out FILE"), std::string::npos);
  std::string never = scratch_file("never.jsonl");
  std::vector<std::string> bad = check;
  bad.insert(bad.end(), {"--tolerance", "lots"});
  CliResult refused = kelp(bench_to(KELP_WALK_PLUGIN_PATH, never, bad));
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("invalid --tolerance 'lots'"), std::string::npos) << refused.err;
  // The missing file shows that the refusal came before the sweep started. A check made only after
  // the runs would have left their lines here.
  EXPECT_FALSE(std::filesystem::exists(never));
  bad = {"--track", kTrack, "--seeds", "0..3", "--check", scratch_file("absent.jsonl")};
  EXPECT_EQ(kelp(bench_to(KELP_WALK_PLUGIN_PATH, never, bad)).status, 2);
  EXPECT_FALSE(std::filesystem::exists(never));
}

}  // namespace
}  // namespace kelp_cli_test
