// `kelp replay` through the real binary: a sweep's lines are made again and confirmed bit for
// bit; a line with one field altered is caught and named; clock-cut lines are skipped with
// their reason; the plugin, the hyperparameters and the instances are checked as they are found.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "cli_harness.h"

namespace kelp_cli_test {
namespace {

// Each test makes a real sweep with bench, and several then read its lines back as JSON, alter
// them and write them out with `write_lines` for replay to judge. A line holds both what is needed
// to make the run again and what came of it, so altering a result must show as a divergence, while
// altering the settings must be refused. Divergence ends in status 1 and refusal in status 2,
// while skipped lines leave the status at 0. The sweeps to be confirmed are bounded by fuel,
// because a run cut by a clock need not end at the same point twice.
std::string write_lines(const std::string& name, const std::vector<nlohmann::json>& lines) {
  std::string text;
  for (const auto& line : lines) text += line.dump() + "\n";
  return scratch_file(name, text);
}

TEST(ReplayCliTest, ASweepIsConfirmedAndAnAlteredLineIsCaughtAndNamed) {
  std::string sweep = scratch_file("brindle.jsonl");
  CliResult made = kelp({"bench", KELP_PLUGIN_PATH, "--track", kTrack, "--seeds", "0..200", "--fuel", "3000000",
                         "--jobs", "2", "--out", sweep});
  ASSERT_EQ(made.status, 0) << made.err;
  CliResult all = kelp({"replay", sweep});
  EXPECT_EQ(all.status, 0) << all.out << all.err;
  EXPECT_EQ(all.out, "replayed   200 of 200 lines: confirmed 200, diverged 0, skipped 0\n");
  CliResult sample = kelp({"replay", sweep, "--sample", "7", "--seed", "3"});
  // The sample size replaces the count of lines replayed, while the total stays at 200. The seed
  // fixes which lines are drawn.
  EXPECT_EQ(sample.out, "replayed   7 of 200 lines: confirmed 7, diverged 0, skipped 0\n");

  // The tests below take `lines[5]` to be seed index 5, so the file has to be in seed order even
  // though two jobs made it.
  auto lines = json_lines(read_file(sweep));
  struct Case {
    const char* field;
    nlohmann::json value;
    std::string named;
  };
  // Each value is worked out from the true one so that it cannot happen to be equal: one more unit
  // of fuel, the lowest bit of the signature turned, the outcome swapped.
  const std::vector<Case> cases = {
      {"fuel_consumed", lines[5]["fuel_consumed"].get<int64_t>() + 1, "fuel_consumed was "},
      {"runtime_signature", lines[5]["runtime_signature"].get<uint64_t>() ^ 1, "runtime_signature was "},
      {"outcome", lines[5]["outcome"] == "solved" ? "unsolved" : "solved", "outcome was "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    // The altered line stands between two good ones, so the expected "confirmed 2, diverged 1"
    // also shows that replay goes on after a divergence.
    std::vector<nlohmann::json> altered = {lines[4], lines[5], lines[6]};
    nlohmann::json was = altered[1][c.field];
    altered[1][c.field] = c.value;
    CliResult caught = kelp({"replay", write_lines("altered.jsonl", altered)});
    EXPECT_EQ(caught.status, 1);
    EXPECT_NE(caught.out.find("confirmed 2, diverged 1"), std::string::npos) << caught.out;
    // If the true fuel were 1000, the line would say "fuel_consumed was 1001, now 1000": the
    // recorded value first, then what the replay got.
    EXPECT_NE(caught.out.find("diverged   seed index 5: " + c.named + c.value.dump() + ", now " + was.dump()),
              std::string::npos)
        << caught.out;
  }
  std::vector<nlohmann::json> peak = {lines[5]};
  // The peak sits inside the "memory" object, out of reach of the loop above, and is named by its
  // dotted path.
  peak[0]["memory"]["peak"] = peak[0]["memory"]["peak"].get<uint64_t>() + 8;
  CliResult memory = kelp({"replay", write_lines("peak.jsonl", peak)});
  EXPECT_EQ(memory.status, 1);
  EXPECT_NE(memory.out.find("diverged   seed index 5: memory.peak was "), std::string::npos) << memory.out;

  // The plugin is the one the lines were made with, or the replay is refused.
  CliResult other = kelp({"replay", sweep, "--plugin", KELP_WALK_PLUGIN_PATH});
  EXPECT_EQ(other.status, 2);
  EXPECT_NE(other.err.find(" has SHA-256 "), std::string::npos) << other.err;
  // The SHA-256 recorded in the sweep must be in the message, so the reader can tell which plugin
  // the lines call for.
  EXPECT_NE(other.err.find(lines[0]["sweep"]["plugin_sha256"].get<std::string>()), std::string::npos);
}

TEST(ReplayCliTest, ClockCutLinesAreSkippedWithTheirReason) {
  // A run the runner's --timeout cut, and one the solver's own clock cut (as its elapsed time says).
  std::string cut = scratch_file("cut.jsonl");
  // 200000 variables at 4260 clauses per thousand make 852000 clauses, far more than 0.05 seconds
  // is meant to allow. The assertion on the outcome below stops the test if the run ends in time
  // after all.
  CliResult made =
      kelp({"bench", KELP_PLUGIN_PATH, "--track", "variable_count=200000,clauses_per_thousand_variables=4260",
            "--seeds", "0..1", "--timeout", "0.05", "--jobs", "1", "--out", cut});
  ASSERT_EQ(made.status, 0) << made.err;
  auto timed = json_lines(read_file(cut));
  ASSERT_EQ(timed[0]["outcome"], "timeout");
  std::string fast = scratch_file("fast.jsonl");
  ASSERT_EQ(kelp({"bench", KELP_PLUGIN_PATH, "--track", kTrack, "--seeds", "0..2", "--fuel", "3000000", "--out", fast})
                .status,
            0);
  auto lines = json_lines(read_file(fast));
  // The line is about to be passed off as cut by the solver's clock, which takes a run that found
  // no answer.
  ASSERT_NE(lines[0]["outcome"], "solved");
  // Just past the limit of 5 seconds, and printed as 5.000 in the reason. The elapsed time alone
  // has to mark the line as cut.
  lines[0]["elapsed_seconds"] = 5.0001;
  lines[0]["fuel_consumed"] = 1;  // whatever a clock cut left
  CliResult replayed = kelp({"replay", cut, write_lines("clock.jsonl", lines)});
  EXPECT_EQ(replayed.status, 0) << replayed.out << replayed.err;
  // One line from `cut` and two from the altered file make 3. Both cut lines are skipped, and only
  // the untouched seed index 1 is replayed.
  EXPECT_NE(replayed.out.find("replayed   1 of 3 lines: confirmed 1, diverged 0, skipped 2\n"), std::string::npos)
      << replayed.out;
  EXPECT_NE(replayed.out.find("skipped    seed index 0: cut by the runner's --timeout\n"), std::string::npos);
  EXPECT_NE(replayed.out.find("skipped    seed index 0: cut by the solver's own clock (5.000 s, its limit 5 s)\n"),
            std::string::npos);
}

TEST(ReplayCliTest, HyperparametersAndMovedInstancesAreFoundOrRefused) {
  std::string set = scratch_file("replay-set");
  std::filesystem::create_directories(set);
  for (int k = 0; k < 3; ++k) {
    CliResult made = kelp({"generate", "--seed", "0" + std::to_string(k + 2) + std::string(62, '0'), "--track", kTrack,
                           "--format", "dimacs"});
    std::ofstream(set + "/f" + std::to_string(k) + ".cnf") << made.out;
  }
  std::string sweep = scratch_file("files.jsonl");
  ASSERT_EQ(kelp({"bench", KELP_PLUGIN_PATH, "--instances", set, "--fuel", "3000000", "--hyperparameters",
                  R"({"note": 1})", "--out", sweep})
                .status,
            0);
  EXPECT_EQ(kelp({"replay", sweep, "--hyperparameters", R"({"note": 1})"}).status, 0);
  // The lines carry no more than enough to know that hyperparameters were used, so replay has to
  // ask for them and may not run without.
  CliResult without = kelp({"replay", sweep});
  EXPECT_EQ(without.status, 2);
  EXPECT_NE(without.err.find("give them with --hyperparameters"), std::string::npos) << without.err;
  CliResult other = kelp({"replay", sweep, "--hyperparameters", "{}"});
  EXPECT_EQ(other.status, 2);
  EXPECT_NE(other.err.find("the hyperparameters given have SHA-256 "), std::string::npos) << other.err;

  // On another machine the files lie elsewhere: found by their content.
  std::string moved = scratch_file("elsewhere");
  // The folder is renamed after the sweep, so the paths recorded in the lines lead nowhere.
  // Without --instances the replay is refused, and with it the files are found again.
  std::filesystem::rename(set, moved);
  CliResult lost = kelp({"replay", sweep, "--hyperparameters", R"({"note": 1})"});
  EXPECT_EQ(lost.status, 2);
  EXPECT_NE(lost.err.find("is not there, nor among --instances"), std::string::npos) << lost.err;
  CliResult found = kelp({"replay", sweep, "--hyperparameters", R"({"note": 1})", "--instances", moved});
  EXPECT_EQ(found.status, 0) << found.out << found.err;
  EXPECT_EQ(found.out, "replayed   3 of 3 lines: confirmed 3, diverged 0, skipped 0\n");

  // Files run on several seeds: each line's seed is its seed index's, not the file's.
  std::string seeded = scratch_file("files-on-seeds.jsonl");
  ASSERT_EQ(
      kelp({"bench", KELP_PLUGIN_PATH, "--instances", moved, "--seeds", "0..3", "--fuel", "3000000", "--out", seeded})
          .status,
      0);
  CliResult on_seeds = kelp({"replay", seeded});
  EXPECT_EQ(on_seeds.status, 0) << on_seeds.out << on_seeds.err;
  // Three files on three seeds each give 9 lines. Taking the seed from the file would run the
  // solver on another seed than the one recorded.
  EXPECT_EQ(on_seeds.out, "replayed   9 of 9 lines: confirmed 9, diverged 0, skipped 0\n");
}

}  // namespace
}  // namespace kelp_cli_test

namespace kelp_cli_test {
namespace {

TEST(ReplayCliTest, BadInputIsOneLineAndExitStatus2) {
  std::string sweep = scratch_file("one.jsonl");
  ASSERT_EQ(kelp({"bench", KELP_PLUGIN_PATH, "--track", kTrack, "--seeds", "0..1", "--fuel", "3000000", "--out", sweep})
                .status,
            0);
  // The bad lines start from a real one and differ from it in a single field, so each refusal can
  // only come from that field.
  nlohmann::json line = json_lines(read_file(sweep))[0];
  nlohmann::json unswept = line;
  unswept.erase("sweep");
  nlohmann::json reseeded = line;
  // The "seed" field still belongs to index 0, so the two no longer agree.
  reseeded["seed_index"] = 7;
  nlohmann::json unfueled = line;
  unfueled["sweep"]["fuel"] = "lots";
  struct Case {
    std::vector<std::string> args;
    std::string said;
  };
  // A file with only a newline has no lines at all, while text that is not JSON is named with its
  // line number. The last three cases use the good sweep, so there the option is what gets
  // refused.
  const std::vector<Case> cases = {
      {{scratch_file("absent.jsonl")}, "absent.jsonl: cannot open"},
      {{scratch_file("empty.jsonl", "\n")}, "no lines of `kelp bench` in the sweep files"},
      {{scratch_file("junk.jsonl", "not json\n")}, "junk.jsonl line 1: expected a JSON line of `kelp bench`"},
      {{scratch_file("unswept.jsonl", unswept.dump() + "\n")}, "no \"sweep\" field"},
      {{scratch_file("reseeded.jsonl", reseeded.dump() + "\n")}, "its seed is not its seed index's"},
      {{scratch_file("unfueled.jsonl", unfueled.dump() + "\n")}, "sweep fuel 'lots'"},
      {{sweep, "--hyperparameters", "{}"}, "the lines were made without hyperparameters"},
      {{sweep, "--plugin", scratch_file("absent.so")}, "absent.so"},
      {{sweep, "--sandbox", "some"}, "invalid --sandbox 'some'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    std::vector<std::string> args = {"replay"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    CliResult result = kelp(args);
    EXPECT_EQ(result.status, 2) << result.out;
    EXPECT_NE(result.err.find(c.said), std::string::npos) << result.err;
    EXPECT_EQ(line_count(result.err), 1) << result.err;
  }
}

}  // namespace
}  // namespace kelp_cli_test
