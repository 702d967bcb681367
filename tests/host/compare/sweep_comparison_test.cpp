// Sweeps compared run by run over hand-made lines: runs pair by what they ran, whatever the
// order or the files; each kind of change is counted and gated as --fail-on and --tolerance say.
#include "host/compare/sweep_comparison.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/compare/compare_sweeps.h"
#include "host/text/text_error.h"

namespace {

using kelp_host::compare::CompareFormat;
using kelp_host::compare::CompareOptions;
using kelp_host::compare::ComparisonResult;
using nlohmann::ordered_json;

// Hand-made sweep lines are compared in process, so that each difference between two sides is
// known in advance. `line` builds one record, `file_of` writes records to a file, and `compare`
// puts both sides on disk and passes them to the library, mostly with the four runs of `sweep` as
// the base. The tests then change one thing about a side and read the counts, the labels and the
// verdict from the result. `scratch` is shared by all of them and collects each path for removal
// at the end.
const std::string kSeedTrack = "variable_count=100,clauses_per_thousand_variables=450";

ordered_json line(uint64_t seed_index, const std::string& outcome, int64_t fuel, uint64_t signature,
                  uint64_t peak = 4000, const std::string& sweep_fuel = "3000000") {
  // The index is padded with zeros to 64 digits, so index 12 becomes 62 zeros and "12", and each
  // index has a seed of its own.
  std::string seed = std::to_string(seed_index);
  seed = std::string(64 - seed.size(), '0') + seed;
  return {{"seed_index", seed_index},
          {"track", kSeedTrack},
          {"outcome", outcome},
          {"seed", seed},
          {"fuel_budget", 3000000},
          {"fuel_consumed", fuel},
          {"runtime_signature", signature},
          {"memory", {{"current", 0}, {"total", peak + 100}, {"peak", peak}}},
          {"elapsed_seconds", 0.001},
          {"stdout", "ignored"},
          {"violations", ordered_json::array()},
          {"sweep",
           {{"plugin", "p.so"},
            {"plugin_sha256", "aa"},
            {"track", kSeedTrack},
            {"fuel", sweep_fuel},
            {"hyperparameters_sha256", nullptr},
            {"timeout_seconds", nullptr}}}};
}

// The files a test wrote, removed when the test program ends.
struct ScratchFiles {
  // A path is listed again each time its name is reused. The second removal then finds no file,
  // and its result is ignored.
  std::vector<std::string> paths;
  ~ScratchFiles() {
    for (const std::string& path : paths) std::remove(path.c_str());
  }
};
// A global, so its destructor runs after the last test, when no test still needs a file.
ScratchFiles scratch;

// Opening the file empties it, so a reused name holds only the latest lines. The process id in the
// path keeps test programs running side by side from overwriting each other.
std::string file_of(const std::string& name, const std::vector<ordered_json>& lines) {
  std::string path = testing::TempDir() + "/" + std::to_string(getpid()) + "-" + name;
  scratch.paths.push_back(path);
  std::ofstream out(path);
  for (const auto& j : lines) out << j.dump() << "\n";
  return path;
}

// Both names are the same at every call, so the files of an earlier comparison are gone once the
// next one starts.
ComparisonResult compare(const std::vector<ordered_json>& base, const std::vector<ordered_json>& now,
                         CompareOptions options = {}) {
  return kelp_host::compare::compare_sweeps({file_of("base.jsonl", base)}, {file_of("new.jsonl", now)}, options);
}

// No two runs share a fuel count or a signature, so a run paired with the wrong partner would show
// up as changed.
std::vector<ordered_json> sweep() {
  return {line(0, "solved", 1000, 11), line(1, "unsolved", 5000, 12), line(2, "solved", 2000, 13),
          line(3, "out_of_fuel", 3000000, 14)};
}

TEST(SweepComparisonTest, RunsPairByWhatTheyRanNotByPositionOrFile) {
  std::vector<ordered_json> reordered = {sweep()[3], sweep()[1], sweep()[0], sweep()[2]};
  ComparisonResult same = compare(sweep(), reordered);
  EXPECT_EQ(same.matched, 4U);
  EXPECT_FALSE(same.failed());
  EXPECT_EQ(same.fuel_same, 4U);
  EXPECT_EQ(same.solved_by_both, 2U);
  ASSERT_TRUE(same.fuel_ratio_geomean);
  // Runs 0 and 2 are the ones solved on both sides. Each has a fuel ratio of 1, so the geometric
  // mean has to be exactly 1.
  EXPECT_EQ(*same.fuel_ratio_geomean, 1.0);

  // Shards on one side, the whole on the other.
  auto split = kelp_host::compare::compare_sweeps(
      {file_of("whole.jsonl", sweep())},
      {file_of("s0.jsonl", {sweep()[0], sweep()[2]}), file_of("s1.jsonl", {sweep()[1], sweep()[3]})}, {});
  EXPECT_EQ(split.matched, 4U);
  EXPECT_FALSE(split.failed());

  // Another budget is another run: nothing matches, and the sides' settings are shown.
  std::vector<ordered_json> other;
  // Only the sweep's fuel setting is meant to keep these apart, as track, seed and plugin hash
  // stay the same. If pairing overlooked it, all four would match with other results.
  for (const auto& j : sweep()) other.push_back(line(j["seed_index"], "solved", 1, 1, 1, "4000000"));
  ComparisonResult apart = compare(sweep(), other);
  EXPECT_EQ(apart.matched, 0U);
  EXPECT_EQ(apart.only_base, 4U);
  // Each unmatched run is counted on its own side, so four runs against four strangers give 4 and
  // 4.
  EXPECT_EQ(apart.only_new, 4U);
  EXPECT_TRUE(apart.failed());
  EXPECT_NE(apart.base_settings, apart.new_settings);

  // A run missing on one side fails the comparison and is named.
  ComparisonResult missing = compare(sweep(), {sweep()[0], sweep()[1], sweep()[3]});
  EXPECT_EQ(missing.only_base, 1U);
  EXPECT_EQ(missing.only_base_labels, std::vector<std::string>{"seed index 2"});
  EXPECT_TRUE(missing.failed());
}

// The four runs change in different ways at once, so a gate that counts the wrong kind of change
// gives a wrong number in at least one case.
TEST(SweepComparisonTest, EachChangeIsCountedAndGatedAsChosen) {
  std::vector<ordered_json> changed = sweep();
  changed[0] = line(0, "solved", 1010, 21);          // fuel up by 1 %, signature changed
  changed[1] = line(1, "solved", 4000, 22);          // an answer gained, fuel down
  changed[2] = line(2, "unsolved", 2000, 13, 4100);  // an answer lost, memory up
  changed[3] = line(3, "crashed", 3000000, 14);      // another outcome
  struct Case {
    const char* fail_on;
    double tolerance;
    uint64_t regressions;
  };
  // Run 0 goes from 1000 to 1010, exactly 1 %. A tolerance of 1 lets it pass and 0.99 does not, so
  // the limit itself counts as within.
  const std::vector<Case> cases = {
      {"answers,fuel", 0, 3},  // lost, crashed, fuel up
      {"answers,fuel", 1, 2},  // 1 % is within 1 %
      {"answers,fuel", 0.99, 3}, {"fuel", 0, 1}, {"signature", 0, 2}, {"memory", 0, 1}, {"none", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fail_on) + " " + std::to_string(c.tolerance));
    CompareOptions options;
    options.fail_on = kelp_host::compare::parse_gates(c.fail_on);
    options.tolerance_percent = c.tolerance;
    ComparisonResult result = compare(sweep(), changed, options);
    // A run counts once however many changes it has, and the answer gained in run 1 is no
    // regression. "signature" gives 2 for runs 0 and 1, and "memory" gives 1 for run 2.
    EXPECT_EQ(result.regressions, c.regressions);
    EXPECT_EQ(result.failed(), c.regressions > 0);
    // The counts are the same in every case, since gates and tolerance decide only what fails. The
    // entries are read by position, so a new kind of change put between them would shift these
    // checks.
    EXPECT_EQ(result.changes[0].count, 1U);  // lost
    EXPECT_EQ(result.changes[1].count, 1U);  // gained
    EXPECT_EQ(result.changes[2].count, 1U);  // outcome
    EXPECT_EQ(result.changes[3].count, 1U);  // fuel up
    EXPECT_EQ(result.changes[4].count, 1U);  // fuel down
    EXPECT_EQ(result.changes[5].count, 2U);  // signature
    EXPECT_EQ(result.changes[6].count, 1U);  // memory up
    ASSERT_EQ(result.changes[3].worst.size(), 1U);
    EXPECT_EQ(result.changes[3].worst[0].label, "seed index 0");
    EXPECT_EQ(result.changes[3].worst[0].fuel_delta(), 10);
  }
  EXPECT_THROW(kelp_host::compare::parse_gates("answers,speed"), std::invalid_argument);
}

TEST(SweepComparisonTest, TheWorstFuelRisesAreKeptInOrder) {
  std::vector<ordered_json> base;
  std::vector<ordered_json> now;
  for (uint64_t k = 0; k < 50; ++k) {
    base.push_back(line(k, "solved", 1000, k));
    // 37 and 50 share no factor, so k * 37 mod 50 takes each value from 0 to 49 once, in mixed
    // order. The rises are 0, 7, 14 and so on up to 343, and the largest falls on k = 27, as 27 *
    // 37 = 999.
    now.push_back(line(k, "solved", static_cast<int64_t>(1000 + 7 * ((k * 37) % 50)), k));
  }
  CompareOptions options;
  options.worst = 3;
  ComparisonResult result = compare(base, now, options);
  ASSERT_EQ(result.changes[3].worst.size(), 3U);
  EXPECT_EQ(result.changes[3].worst[0].fuel_delta(), 7 * 49);
  EXPECT_EQ(result.changes[3].worst[1].fuel_delta(), 7 * 48);
  EXPECT_EQ(result.changes[3].worst[2].fuel_delta(), 7 * 47);
  // Keeping three runs limits the list and not the count. Run 0 rises by 0 and is no change, which
  // leaves 49.
  EXPECT_EQ(result.changes[3].count, 49U);
}

TEST(SweepComparisonTest, JsonAndCsvGiveEveryPairAndBadLinesAreNamed) {
  std::ostringstream json;
  EXPECT_FALSE(kelp_host::compare::run_compare({file_of("b.jsonl", sweep())}, {file_of("n.jsonl", sweep())}, {},
                                               CompareFormat::kJson, json)
                   .failed());
  auto parsed = nlohmann::json::parse(json.str());
  EXPECT_EQ(parsed["pairs"].size(), 4U);
  EXPECT_EQ(parsed["summary"]["matched"], 4);
  std::ostringstream csv;
  kelp_host::compare::run_compare({file_of("b.jsonl", sweep())}, {file_of("n.jsonl", sweep())}, {}, CompareFormat::kCsv,
                                  csv);
  const std::string rows = csv.str();
  // One line for each of the four pairs and one above them.
  EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), 5);

  std::string bad = file_of("bad.jsonl", {sweep()[0]});
  std::ofstream(bad, std::ios::app) << "{\"outcome\": \n";
  try {
    compare(sweep(), {});
    // Reached only if nothing was thrown. Without it a comparison that quietly accepted the input
    // would pass the test.
    ADD_FAILURE() << "an empty side compared";
  } catch (const kelp_host::text::TextError& error) {
    EXPECT_STREQ(error.what(), "no lines of `kelp bench` in NEW");
  }
  try {
    kelp_host::compare::compare_sweeps({bad}, {bad}, {});
    ADD_FAILURE() << "a broken line read";
  } catch (const kelp_host::text::TextError& error) {
    EXPECT_NE(std::string(error.what()).find("bad.jsonl: line 2: expected a JSON line of `kelp bench`"),
              std::string::npos)
        << error.what();
  }
}

}  // namespace
