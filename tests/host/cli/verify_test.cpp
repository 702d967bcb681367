// `kelp verify` with each form of assignment, and the real peers: instances written for and
// solved by Debian's SAT solvers, and a hand-written file in the SAT competition's form.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "cli_harness.h"
#include "host/text/solution_text.h"

namespace kelp_cli_test {
namespace {

const std::string kCompetitionCnf = std::string(KELP_CLI_DATA_DIR) + "/competition.cnf";

TEST(VerifyTest, EachAssignmentFormIsCheckedAndTheFirstUnsatisfiedClauseNamed) {
  // competition.cnf: 1 -2 3 | -1 2 | 2 -3 4 | -4 5 | -5 -6 1 | 6 3 | -3 -4 | 4 5 6 1 -2
  const std::string satisfying = "111011";
  CliResult ok = kelp({"verify", "--cnf", kCompetitionCnf, "--assignment", satisfying});
  EXPECT_EQ(ok.status, 0) << ok.err;
  EXPECT_EQ(ok.out, "satisfied: the assignment satisfies all 8 clauses\n");
  CliResult bad = kelp({"verify", "--cnf", kCompetitionCnf, "--assignment", "100000"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.out, "not satisfied: clause 2 of 8 [-1, 2] is not satisfied\n");

  std::string text = kelp_host::text::encode_solution({1, 1, 1, 0, 1, 1});
  EXPECT_EQ(kelp({"verify", "--cnf", kCompetitionCnf, "--solution", text}).status, 0);
  std::string model = scratch_file("model.txt", "c from a solver\ns SATISFIABLE\nv 1 2 3\nv -4 5 6 0\n");
  EXPECT_EQ(kelp({"verify", "--cnf", kCompetitionCnf, "--model", model}).status, 0);
  EXPECT_EQ(kelp({"verify", "--cnf", kCompetitionCnf, "--model", "-"}, "SAT\n1 2 3 4 5 6 0\n").status, 1);
}

TEST(VerifyTest, ARunsOwnSolutionVerifiesAgainstTheSameInstance) {
  nlohmann::json j = json_of(kelp({"run", KELP_PLUGIN_PATH, "--seed", kSeed, "--track", kTrack, "--json"}));
  ASSERT_EQ(j["outcome"], "solved");
  CliResult result = kelp({"verify", "--seed", kSeed, "--track", kTrack, "--solution", j["solution"]});
  EXPECT_EQ(result.status, 0) << result.err;
  CliResult bits = kelp({"verify", "--seed", kSeed, "--track", kTrack, "--assignment", j["assignment"]});
  EXPECT_EQ(bits.status, 0) << bits.err;
}

class SatSolverTest : public testing::TestWithParam<std::string> {};

// Writes a generated instance for a SAT solver, solves it there, checks the model here.
TEST_P(SatSolverTest, SolvesAGeneratedInstanceWhoseModelVerifies) {
  const std::string solver = GetParam();
  if (std::system(("command -v " + solver + " >/dev/null").c_str()) != 0) GTEST_SKIP() << solver << " is not installed";
  const std::string track = "variable_count=200,clauses_per_thousand_variables=4000";
  CliResult cnf = kelp({"generate", "--seed", kSeed, "--track", track, "--format", "dimacs"});
  ASSERT_EQ(cnf.status, 0);
  std::string cnf_path = scratch_file(solver + ".cnf", cnf.out);
  std::string model = scratch_file(solver + ".model");
  std::string command = solver == "minisat" ? "minisat " + cnf_path + " " + model + " >/dev/null 2>&1"
                                            : "picosat " + cnf_path + " >" + model + " 2>/dev/null";
  int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 10) << "the instance should be satisfiable";  // both solvers' SAT status
  CliResult verdict = kelp({"verify", "--seed", kSeed, "--track", track, "--model", model});
  EXPECT_EQ(verdict.status, 0) << verdict.out << verdict.err;
}

INSTANTIATE_TEST_SUITE_P(DebianSolvers, SatSolverTest, testing::Values("minisat", "picosat"));

TEST(VerifyTest, TheRunnerReadsTheCompetitionFileAndThePluginRunsOnIt) {
  // The budget stops the search long before its clock would.
  CliResult result = kelp({"run", KELP_PLUGIN_PATH, "--cnf", kCompetitionCnf, "--json", "--fuel", "20000000"});
  ASSERT_NE(result.status, 2) << result.err;
  nlohmann::json j = json_of(result);
  EXPECT_EQ(j["variable_count"], 6);
  EXPECT_EQ(j["clause_count"], 8);
  EXPECT_GE(j["solutions_reported"], 1);
  // Whatever the plugin reported last, verify agrees with the runner's own check of it.
  CliResult verdict = kelp({"verify", "--cnf", kCompetitionCnf, "--assignment", j["assignment"]});
  EXPECT_EQ(verdict.status, j["valid"] == true ? 0 : 1);
}

}  // namespace
}  // namespace kelp_cli_test
