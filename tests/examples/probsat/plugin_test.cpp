// Whole calls of both built plugins under the strict host allocator, and through the kelp
// command line as a host runs them: what is reported, that it satisfies, that it repeats
// across processes and builds, and how bad input and bad hyperparameters end a call.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/plugin.h"
#include "tests/fixtures/whole_call.h"
#include "tests/host/cli/cli_harness.h"

namespace {

using kelp_cli_test::kelp;
using whole_call::call;
using whole_call::CallResult;
using whole_call::Clauses;
using whole_call::satisfies;

// The metered plugin and its unmetered twin, loaded once, under the strict allocator.
const whole_call::Plugins& plugins() {
  static const whole_call::Plugins loaded = whole_call::load_strict({PROBSAT_PATH, PROBSAT_UNMETERED_PATH});
  return loaded;
}

// A random instance of `length`-literal clauses (the generator's kind, without its seed rules).
Clauses random_instance(uint32_t variables, uint32_t clauses, int min_length, int max_length, uint64_t seed) {
  // The xorshift steps below would stay at zero forever from a zero state; the small seeds used
  // here all give a nonzero one.
  uint64_t state = seed * 0x9E3779B97F4A7C15ULL + 1;
  auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  Clauses out(clauses);
  for (auto& clause : out) {
    // Both ends are included: for lengths 2 to 9 the remainder is taken modulo 8, giving 0 to 7,
    // and 2 is added.
    const int length = min_length + static_cast<int>(next() % static_cast<uint64_t>(max_length - min_length + 1));
    for (int k = 0; k < length; ++k) {
      // Shifted to start at 1, because 0 has no sign and is not a valid literal.
      const auto v = static_cast<int32_t>(next() % variables) + 1;
      clause.push_back(next() % 2 != 0 ? v : -v);
    }
  }
  return out;
}

TEST(ProbsatPluginTest, EverySecondReportSatisfiesAndBothBuildsReportTheSame) {
  struct Case {
    const char* name;
    uint64_t variables;
    Clauses clauses;
  };
  // The random rows have clauses of different lengths, so both the fixed-stride and the general
  // layout are searched. The last rows leave little or nothing to search but must still produce
  // two reports.
  const std::vector<Case> cases = {
      {"3-SAT, 300 variables at 4.0", 300, random_instance(300, 1200, 3, 3, 1)},
      {"2- and 3-SAT", 200, random_instance(200, 260, 2, 3, 2)},
      {"4- and 5-SAT", 150, random_instance(150, 1000, 4, 5, 3)},
      {"mixed lengths 2 to 9", 120, random_instance(120, 600, 2, 9, 4)},
      {"repeats and complements", 6, {{4, 4, 6}, {3, -3, 5}, {-1, -1}, {1, 2, -2}, {-6, -5}, {2, 2, 2}}},
      {"only tautologies", 3, {{1, -1}, {-2, 3, 2}}},
      {"no clauses", 5, {}},
      {"no variables", 0, {}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const CallResult metered = call(*plugins()[0], test.variables, test.clauses);
    const CallResult unmetered = call(*plugins()[1], test.variables, test.clauses);
    EXPECT_EQ(metered.error, "");
    // ASSERT, because both reports are indexed next: first the all-false one, then the solution.
    ASSERT_EQ(metered.reports.size(), 2U);
    EXPECT_EQ(metered.reports[0], std::vector<uint8_t>(test.variables, 0));
    EXPECT_TRUE(satisfies(test.clauses, metered.reports[1]));
    EXPECT_EQ(unmetered.reports, metered.reports);
    EXPECT_EQ(unmetered.error, metered.error);
  }
}

TEST(ProbsatPluginTest, HyperparametersSteerTheSearchAndABadOneEndsTheCallBeforeAnyReport) {
  const Clauses clauses = random_instance(300, 1230, 3, 3, 5);
  // The baseline for the comparisons below. They mean something only because a call with the same
  // seed, instance and settings repeats exactly.
  const CallResult plain = call(*plugins()[0], 300, clauses);
  ASSERT_EQ(plain.reports.size(), 2U);
  // The defaults spelled out change nothing; other values give another search that also solves.
  EXPECT_EQ(
      call(*plugins()[0], 300, clauses, R"({"cb": 2.06, "eps": 0.9, "max_flips": 100000000, "restart_interval": 0})")
          .reports,
      plain.reports);
  // Each row changes one setting and leaves the rest at their defaults. The restart row can differ
  // only if the plain search makes more than 3000 flips, as both make the same ones up to the
  // first restart; an easier instance would break it.
  for (const char* json : {R"({"cb": 1.5})", R"({"eps": 2})", R"({"restart_interval": 3000})"}) {
    const CallResult other = call(*plugins()[0], 300, clauses, json);
    ASSERT_EQ(other.reports.size(), 2U) << json;
    EXPECT_NE(other.reports[1], plain.reports[1]) << json;
    EXPECT_TRUE(satisfies(clauses, other.reports[1])) << json;
  }
  // The flip limit: no flip at all leaves only the first report.
  const CallResult none = call(*plugins()[0], 300, clauses, R"({"max_flips": 0})");
  // Running out of flips is not an error: the call ends normally, just without a second report.
  EXPECT_EQ(none.error, "");
  EXPECT_EQ(none.reports.size(), 1U);

  for (const auto& plugin : plugins()) {
    // One unknown name refuses the whole call, even beside a valid cb.
    const CallResult unknown = call(*plugin, 300, clauses, R"({"cb": 2, "noise": 0.5})");
    EXPECT_EQ(unknown.error,
              R"(hyperparameter "noise" is unknown (probsat takes cb, eps, max_flips, restart_interval))");
    // The hyperparameters are read before the first report goes out, so not even the all-false one
    // is seen.
    EXPECT_TRUE(unknown.reports.empty());
    const CallResult wrong = call(*plugin, 300, clauses, R"({"max_flips": "many"})");
    // The upper limit is 2^64 - 1, the largest uint64_t.
    EXPECT_EQ(wrong.error, R"(hyperparameter "max_flips" must be a whole number from 0 to 18446744073709551615)");
    EXPECT_TRUE(wrong.reports.empty());
    // JSON that breaks off gives the general panic text, not a message naming a hyperparameter.
    EXPECT_EQ(call(*plugin, 300, clauses, "{\"cb\": ").error, "Panic occurred calling solve_challenge");
  }
}

TEST(ProbsatPluginTest, AnEmptyClauseOrALiteralOutOfRangeFailsAfterTheFirstReport) {
  // Every call has three variables, which is what puts literal 4 out of range.
  for (const Clauses& clauses : {Clauses{{1, 2}, {}}, Clauses{{1, 0}}, Clauses{{1, -2}, {4}}}) {
    for (const auto& plugin : plugins()) {
      const CallResult result = call(*plugin, 3, clauses);
      EXPECT_EQ(result.error, "Panic occurred calling solve_challenge");
      // Unlike a bad hyperparameter, a bad clause is found only after the all-false report has
      // gone out, so that report remains beside the error.
      ASSERT_EQ(result.reports.size(), 1U);
      EXPECT_EQ(result.reports[0], std::vector<uint8_t>(3, 0));
    }
  }
}

// Through the command line: a solve that takes tens of thousands of flips repeats in a new
// process line for line (fuel and signature too), the unmetered build reports the same
// assignment, and `kelp verify` accepts it, for generated instances and CNF files alike.
TEST(ProbsatPluginTest, ASolveRepeatsAcrossProcessesAndBuildsAndKelpVerifyAcceptsIt) {
  // 400 variables at 4100 per thousand make 1640 clauses.
  const std::string track = "variable_count=400,clauses_per_thousand_variables=4100";
  const std::string seed = "0500000000000000000000000000000000000000000000000000000000000000";
  const std::vector<std::string> args = {"run", PROBSAT_PATH, "--seed", seed, "--track", track, "--json"};
  const nlohmann::json first = kelp_cli_test::json_of(kelp(args));
  const nlohmann::json second = kelp_cli_test::json_of(kelp(args));
  ASSERT_EQ(first["outcome"], "solved");
  // Guards the comparison below: a solve of few flips would show little about whether long
  // searches repeat.
  EXPECT_GT(first["fuel_consumed"].get<uint64_t>(), 1000000U) << "the solve should take many flips";
  for (const char* field : {"assignment", "fuel_consumed", "runtime_signature", "memory", "solutions_reported"}) {
    EXPECT_EQ(first[field], second[field]) << field;
  }
  const nlohmann::json unmetered =
      kelp_cli_test::json_of(kelp({"run", PROBSAT_UNMETERED_PATH, "--seed", seed, "--track", track, "--json"}));
  // Only the assignment is compared with the unmetered build, not the fuel or the signature.
  EXPECT_EQ(unmetered["assignment"], first["assignment"]);
  EXPECT_EQ(kelp({"verify", "--seed", seed, "--track", track, "--assignment", first["assignment"]}).status, 0);

  // Repeats, a tautology and clauses of one to six literals, as a DIMACS file.
  const std::string cnf = kelp_cli_test::scratch_file("mixed.cnf",
                                                      "p cnf 8 9\n1 1 -2 0\n3 -3 4 0\n-1 -4 -5 6 7 8 0\n2 0\n-6 -7 0\n"
                                                      "5 -8 5 0\n-2 -3 -4 -5 -6 -7 0\n1 8 0\n4 -1 0\n");
  const nlohmann::json mixed = kelp_cli_test::json_of(kelp({"run", PROBSAT_PATH, "--cnf", cnf, "--json"}));
  // The all-false first report cannot pass here: the unit clause 2 forces variable 1 through 1 1
  // -2, and variable 1 forces 4 through 4 -1.
  ASSERT_EQ(mixed["outcome"], "solved");
  EXPECT_EQ(kelp({"verify", "--cnf", cnf, "--assignment", mixed["assignment"]}).status, 0);
}

// A sweep's every line is made again by `kelp replay` bit for bit: fuel, signature, memory.
TEST(ProbsatPluginTest, ASweepOf200RunsReplaysLineForLine) {
  const std::string sweep = kelp_cli_test::scratch_file("probsat-sweep.jsonl");
  const auto made = kelp({"bench", PROBSAT_PATH, "--track", "variable_count=100,clauses_per_thousand_variables=4100",
                          "--seeds", "0..200", "--fuel", "20000000", "--jobs", "2", "--out", sweep});
  ASSERT_EQ(made.status, 0) << made.err;
  const auto replayed = kelp({"replay", sweep});
  EXPECT_EQ(replayed.status, 0) << replayed.out << replayed.err;
  EXPECT_EQ(replayed.out.substr(0, replayed.out.find(", skipped")),
            "replayed   200 of 200 lines: confirmed 200, diverged 0");
}

TEST(ProbsatPluginTest, HelpNamesEveryHyperparameterWithItsDefault) {
  const kelp_cli_test::CliResult help = kelp({"help", PROBSAT_PATH});
  EXPECT_EQ(help.status, 0);
  // Plain substrings of the output. The space after each name keeps it from matching as the start
  // of a longer word.
  for (const char* text : {"cb ", "2.06", "eps ", "0.9", "max_flips ", "100000000", "restart_interval ", "5.4"}) {
    EXPECT_NE(help.out.find(text), std::string::npos) << text;
  }
}

TEST(ProbsatPluginTest, TheReadmeShowsTheProjectFileAsItStands) {
  const std::string dir = PROBSAT_SOURCE_DIR;
  const std::string readme = kelp_cli_test::read_file(dir + "/README.md");
  // The closing fence follows the file's text directly, so CMakeLists.txt must end with a newline,
  // and an edit to it must be repeated in the README character for character.
  EXPECT_NE(readme.find("```cmake\n" + kelp_cli_test::read_file(dir + "/CMakeLists.txt") + "```\n"), std::string::npos);
}

}  // namespace
