// Whole calls of both built plugins under the strict host allocator, against Debian's minisat
// and cadical on a table of instances, and through the kelp command line.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/plugin.h"
#include "tests/examples/cdcl/instances.h"
#include "tests/fixtures/whole_call.h"
#include "tests/host/cli/cli_harness.h"

namespace {

using cdcl_test::Instance;
using kelp_cli_test::kelp;
using whole_call::call;
using whole_call::CallResult;
using whole_call::Clauses;
using whole_call::satisfies;

// The metered plugin and its unmetered twin, loaded once, under the strict allocator.
const whole_call::Plugins& plugins() {
  // Loading happens once, on the first call, and the tests share the result. Index 0 is the
  // metered build and index 1 the unmetered one, in the order of this list; the tests rely on that
  // order.
  static const whole_call::Plugins loaded = whole_call::load_strict({CDCL_PATH, CDCL_UNMETERED_PATH});
  return loaded;
}

// A Debian solver's answer by its exit status: 10 satisfiable, 20 unsatisfiable.
int debian_answer(const std::string& solver, const std::string& cnf_path) {
  // Output is discarded because the answer is read from the exit status alone. Any name other than
  // minisat runs cadical.
  const std::string command = solver == "minisat" ? "minisat -verb=0 " + cnf_path + " >/dev/null 2>&1"
                                                  : "cadical -q " + cnf_path + " >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  // std::system returns a wait status, not an exit code, so it has to be unpacked. A shell that
  // was ended by a signal gives -1, which the check below reports like any other unexpected code.
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // The shell exits with 127 when it can't find the program, hence the hint. ADD_FAILURE marks the
  // running test as failed but doesn't stop it, so the code is still returned to the caller.
  if (code != 10 && code != 20) ADD_FAILURE() << solver << " did not answer (exit " << code << "): is it installed?";
  return code;
}

// Fixed seeds make the table the same on each run. It mixes random instances, whose answer the
// Debian solvers supply, with families whose answer follows from their construction.
std::vector<Instance> table() {
  std::vector<Instance> cases;
  // 341 clauses over 80 variables is about 4.26 per variable, close to the threshold where random
  // 3-SAT turns from mostly satisfiable to mostly unsatisfiable, so either answer may come up.
  for (uint64_t seed = 1; seed <= 6; ++seed) cases.push_back(cdcl_test::random_ksat(80, 341, 3, 3, seed));
  for (uint64_t seed = 1; seed <= 3; ++seed) cases.push_back(cdcl_test::random_ksat(150, 640, 3, 3, seed));
  cases.push_back(cdcl_test::random_ksat(60, 180, 3, 3, 7));   // under-constrained
  cases.push_back(cdcl_test::random_ksat(60, 420, 3, 3, 8));   // over-constrained
  cases.push_back(cdcl_test::random_ksat(100, 150, 2, 2, 9));  // 2-SAT
  cases.push_back(cdcl_test::random_ksat(100, 900, 2, 6, 10));
  cases.push_back(cdcl_test::random_ksat(40, 400, 4, 5, 11));
  // One pigeon too many each time, from 4 in 3 up to 8 in 7: all unsatisfiable. The 6 in 6 below
  // has a hole for each pigeon and is satisfiable.
  for (int holes = 3; holes <= 7; ++holes) cases.push_back(cdcl_test::pigeonhole(holes + 1, holes));
  cases.push_back(cdcl_test::pigeonhole(6, 6));
  cases.push_back(cdcl_test::cycle_parity(41, false));
  cases.push_back(cdcl_test::cycle_parity(41, true));
  // An even rim can alternate two colours and leave the third to the hub, so 8 is satisfiable; the
  // odd rim of 9 is not.
  cases.push_back(cdcl_test::wheel_colouring(8));
  cases.push_back(cdcl_test::wheel_colouring(9));
  // Satisfiable: the units force 1 false and 2 true, the clauses with 3, -3 and 2, -2 hold under
  // any assignment, and 4 true with 5 and 6 false settles the rest.
  cases.push_back({"repeats, tautologies and units", 6, {{4, 4, 6}, {3, -3, 5}, {-1, -1}, {1, 2, -2}, {-6, -5}, {2}}});
  cases.push_back({"complementary units", 3, {{1, 2}, {3}, {-3}}});
  cases.push_back({"an empty clause", 3, {{1, 2}, {}}});
  cases.push_back({"no clauses", 5, {}});
  cases.push_back({"only tautologies", 3, {{1, -1}, {-2, 3, 2}}});
  return cases;
}

// The differential test: both Debian solvers and both builds give the same answer on every
// instance, every model satisfies, and a refuted instance gets a claim and no report.
TEST(CdclPluginTest, AgreesWithMinisatAndCadicalOnEveryInstanceOfTheTable) {
  int satisfiable = 0;
  int unsatisfiable = 0;
  for (const Instance& instance : table()) {
    SCOPED_TRACE(instance.name);
    const std::string cnf = kelp_cli_test::scratch_file("instance.cnf", cdcl_test::dimacs(instance));
    const int minisat = debian_answer("minisat", cnf);
    // Fatal, because the branch below takes minisat's answer as the reference, and without
    // agreement there is none.
    ASSERT_EQ(debian_answer("cadical", cnf), minisat);
    const CallResult metered = call(*plugins()[0], instance.variables, instance.clauses);
    EXPECT_EQ(metered.error, "");
    if (minisat == 10) {
      ++satisfiable;
      ASSERT_EQ(metered.reports.size(), 1U);
      // The model is checked against the clauses, not against a Debian solver's model, since a
      // satisfiable instance may have many.
      EXPECT_TRUE(satisfies(instance.clauses, metered.reports[0]));
      EXPECT_EQ(metered.unsatisfiable_claims, 0U);
    } else {
      ++unsatisfiable;
      EXPECT_TRUE(metered.reports.empty());
      EXPECT_EQ(metered.unsatisfiable_claims, 1U);
    }
    const CallResult unmetered = call(*plugins()[1], instance.variables, instance.clauses);
    // Equality with the metered reports carries the checks above over to this build, value for
    // value.
    EXPECT_EQ(unmetered.reports, metered.reports);
    EXPECT_EQ(unmetered.unsatisfiable_claims, metered.unsatisfiable_claims);
  }
  // The table keeps both kinds in good number.
  EXPECT_GE(satisfiable, 8);
  // Nine entries are unsatisfiable by construction: five pigeonholes, the odd cycle, the odd
  // wheel, the complementary units and the empty clause. Only six are satisfiable by construction,
  // so the other floor needs at least two satisfiable random instances; keep this in mind when
  // changing seeds or sizes.
  EXPECT_GE(unsatisfiable, 8);
}

// A host that passes the plain table learns nothing of a refutation, and the call is as before.
TEST(CdclPluginTest, AHostThatTakesNoClaimSeesARefutationAsNoAnswer) {
  const Instance instance = cdcl_test::pigeonhole(6, 5);
  for (const auto& plugin : plugins()) {
    // The trailing false is what withholds the claim; the instance is one pigeon too many, like
    // those that yield exactly one claim in the table test.
    const CallResult result = call(*plugin, instance.variables, instance.clauses, nullptr, 1, false);
    EXPECT_EQ(result.error, "");
    EXPECT_TRUE(result.reports.empty());
    EXPECT_EQ(result.unsatisfiable_claims, 0U);
  }
}

TEST(CdclPluginTest, HyperparametersSteerTheSearchAndABadOneEndsTheCallBeforeAnyReport) {
  const Instance instance = cdcl_test::random_ksat(150, 600, 3, 3, 21);
  const CallResult plain = call(*plugins()[0], instance.variables, instance.clauses);
  ASSERT_EQ(plain.reports.size(), 1U);
  // These six values must give the same model as a call without hyperparameters, so a changed
  // default in the plugin has to be followed here.
  EXPECT_EQ(call(*plugins()[0], instance.variables, instance.clauses,
                 R"({"max_conflicts": 18446744073709551615, "time_limit_ms": 5000, "restart_interval": 100,
                     "reduce_interval": 2000, "reduce_increment": 300, "decay_per_mille": 950})")
                .reports,
            plain.reports);
  // Edge values that must be accepted: 0 for restart_interval and reduce_increment, and 1 for
  // reduce_interval, whose 0 is refused further down. Another search may end in another model, so
  // only satisfaction is required.
  for (const char* json : {R"({"restart_interval": 0})", R"({"reduce_interval": 1, "reduce_increment": 0})",
                           R"({"decay_per_mille": 800})"}) {
    const CallResult other = call(*plugins()[0], instance.variables, instance.clauses, json);
    ASSERT_EQ(other.reports.size(), 1U) << json;
    EXPECT_TRUE(satisfies(instance.clauses, other.reports[0])) << json;
  }
  // No conflict allowed: the call gives up without an answer.
  const Instance hard = cdcl_test::pigeonhole(7, 6);
  EXPECT_TRUE(call(*plugins()[0], hard.variables, hard.clauses, R"({"max_conflicts": 1})").reports.empty());

  for (const auto& plugin : plugins()) {
    // The single clause {1} is trivially satisfiable, so an empty report list shows that the call
    // ended before any answer.
    const CallResult unknown = call(*plugin, 3, {{1}}, R"({"restarts": 5})");
    EXPECT_EQ(unknown.error,
              R"(hyperparameter "restarts" is unknown (cdcl takes max_conflicts, time_limit_ms, restart_interval, )"
              R"(reduce_interval, reduce_increment, decay_per_mille))");
    EXPECT_TRUE(unknown.reports.empty());
    // 0 and 1000 lie just outside the range 1 to 999; the string and the fraction must give the
    // same message.
    for (const char* json : {R"({"decay_per_mille": 1000})", R"({"decay_per_mille": 0})", R"({"decay_per_mille": "x"})",
                             R"({"decay_per_mille": 9.5})"}) {
      EXPECT_EQ(call(*plugin, 3, {{1}}, json).error,
                R"(hyperparameter "decay_per_mille" must be a whole number from 1 to 999)")
          << json;
    }
    EXPECT_EQ(call(*plugin, 3, {{1}}, R"({"reduce_interval": 0})").error,
              R"(hyperparameter "reduce_interval" must be a whole number from 1 to 18446744073709551615)");
    EXPECT_EQ(call(*plugin, 3, {{1}}, "{\"max_conflicts\": ").error, "Panic occurred calling solve_challenge");
  }
}

TEST(CdclPluginTest, ALiteralOutOfRangeEndsTheCallWithTheErrorValue) {
  // Zero, a variable above the count of 3 after a valid clause, and INT32_MIN, whose negation
  // doesn't fit in int32_t.
  for (const Clauses& clauses : {Clauses{{1, 0}}, Clauses{{1, -2}, {4}}, Clauses{{INT32_MIN}}}) {
    for (const auto& plugin : plugins()) {
      const CallResult result = call(*plugin, 3, clauses);
      EXPECT_EQ(result.error, "Panic occurred calling solve_challenge");
      EXPECT_TRUE(result.reports.empty());
    }
  }
}

// Through the command line: a solve repeats in a new process line for line (fuel and signature
// too), the unmetered build reports the same model, and `kelp verify` accepts it.
TEST(CdclPluginTest, ASolveRepeatsAcrossProcessesAndBuildsAndKelpVerifyAcceptsIt) {
  const std::string cnf =
      kelp_cli_test::scratch_file("random.cnf", cdcl_test::dimacs(cdcl_test::random_ksat(200, 852, 3, 3, 3)));
  const std::vector<std::string> args = {"run", CDCL_PATH, "--cnf", cnf, "--json"};
  const nlohmann::json first = kelp_cli_test::json_of(kelp(args));
  const nlohmann::json second = kelp_cli_test::json_of(kelp(args));
  ASSERT_EQ(first["outcome"], "solved");
  for (const char* field : {"assignment", "fuel_consumed", "runtime_signature", "memory", "solutions_reported"}) {
    EXPECT_EQ(first[field], second[field]) << field;
  }
  const nlohmann::json unmetered = kelp_cli_test::json_of(kelp({"run", CDCL_UNMETERED_PATH, "--cnf", cnf, "--json"}));
  EXPECT_EQ(unmetered["assignment"], first["assignment"]);
  EXPECT_EQ(kelp({"verify", "--cnf", cnf, "--assignment", first["assignment"]}).status, 0);
}

// Through the runner, whose independent solver confirms each refutation: outcome refuted, and
// the competition's verdicts with their exit statuses.
TEST(CdclPluginTest, RefutesPigeonholeAndUnsatisfiableRandomInstancesWithOutcomeRefuted) {
  struct Case {
    Instance instance;
    std::string outcome;
    // 10 and 20 are the same statuses that debian_answer reads.
    int competition_status;
  };
  const std::vector<Case> cases = {
      {cdcl_test::pigeonhole(7, 6), "refuted", 20},
      {cdcl_test::random_ksat(60, 420, 3, 3, 8), "refuted", 20},
      {cdcl_test::random_ksat(60, 180, 3, 3, 7), "solved", 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.instance.name);
    const std::string cnf = kelp_cli_test::scratch_file("instance.cnf", cdcl_test::dimacs(c.instance));
    const kelp_cli_test::CliResult run = kelp({"run", CDCL_PATH, "--cnf", cnf, "--json"});
    // With --json a refutation exits with 0 just like a solution; the verdict shows in the exit
    // status only with --output competition.
    EXPECT_EQ(run.status, 0) << run.err;
    const nlohmann::json j = kelp_cli_test::json_of(run);
    EXPECT_EQ(j["outcome"], c.outcome);
    EXPECT_TRUE(j["error"].is_null()) << j["error"];
    EXPECT_EQ(kelp({"run", CDCL_PATH, "--cnf", cnf, "--output", "competition"}).status, c.competition_status);
  }
}

// A sweep over a folder of satisfiable and unsatisfiable files: the summary counts the confirmed
// refutations as solved, apart from the solutions, and the report page is made of the same lines.
TEST(CdclPluginTest, ASweepOverAFolderMixingSatAndUnsatInstancesCountsRefutationsAsSolved) {
  // The first two are unsatisfiable and the last two satisfiable, which gives the counts of 2 and
  // 2 below.
  const std::vector<Instance> instances = {cdcl_test::pigeonhole(6, 5), cdcl_test::random_ksat(60, 420, 3, 3, 8),
                                           cdcl_test::random_ksat(60, 180, 3, 3, 7), cdcl_test::wheel_colouring(8)};
  const std::string folder = kelp_cli_test::scratch_file("mixed");
  std::filesystem::create_directories(folder);
  for (size_t k = 0; k < instances.size(); ++k) {
    kelp_cli_test::scratch_file("mixed/" + std::to_string(k) + ".cnf", cdcl_test::dimacs(instances[k]));
  }
  const std::string lines = kelp_cli_test::scratch_file("mixed.jsonl");
  ASSERT_EQ(kelp({"bench", CDCL_PATH, "--instances", folder, "--out", lines}).status, 0);
  const kelp_cli_test::CliResult summary = kelp({"summarize", lines, "--json"});
  ASSERT_EQ(summary.status, 0) << summary.err;
  const nlohmann::json s = nlohmann::json::parse(summary.out);
  EXPECT_EQ(s["runs"], 4);
  EXPECT_EQ(s["outcomes"]["solved"]["runs"], 2);
  EXPECT_EQ(s["outcomes"]["refuted"]["runs"], 2);
  // (2 solved + 2 refuted) / 4 runs; without the refutations it would be 0.5.
  EXPECT_EQ(s["solve_rate"], 1.0);
  // PAR2 charges an unsolved run twice the time limit T. Were the two refutations charged so, the
  // mean would be at least 2 * 2T / 4 = T, and this strict comparison would fail.
  EXPECT_LT(s["par2_seconds"].get<double>(), s["time_limit_seconds"].get<double>());
  const kelp_cli_test::CliResult text = kelp({"summarize", lines});
  EXPECT_NE(text.out.find("solved 2,"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("refuted 2"), std::string::npos) << text.out;
  EXPECT_EQ(kelp({"report", lines, "-o", kelp_cli_test::scratch_file("mixed.html")}).status, 0);
}

TEST(CdclPluginTest, TheReadmeShowsTheProjectFileAsItStands) {
  const std::string dir = CDCL_SOURCE_DIR;
  const std::string readme = kelp_cli_test::read_file(dir + "/README.md");
  // The README must quote CMakeLists.txt byte for byte, so edit both together. The file has to end
  // in a newline, or the closing fence would not start its own line.
  EXPECT_NE(readme.find("```cmake\n" + kelp_cli_test::read_file(dir + "/CMakeLists.txt") + "```\n"), std::string::npos);
}

}  // namespace
