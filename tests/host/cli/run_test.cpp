// `kelp run`: one call in a forked worker, every outcome, every report checked, and the
// same instance from each of the three instance sources.
#include <gtest/gtest.h>

#include "cli_harness.h"
#include "host/text/solution_text.h"
#include "tests/fixtures/pigeonhole.h"

namespace kelp_cli_test {
namespace {

// --json is added last, for callers that parse the output with json_of. Do not pass --output
// competition through here: kelp refuses the two options together.
std::vector<std::string> run_args(const std::string& plugin, std::vector<std::string> more) {
  std::vector<std::string> args = {"run", plugin};
  args.insert(args.end(), more.begin(), more.end());
  args.emplace_back("--json");
  return args;
}

// An instance of `variable_count` variables, no clauses, whose seed picks the test plugin's mode.
std::vector<std::string> mode_instance(int mode, int variable_count = 4) {
  // The single clause, 1 or not 1, holds for any assignment, so the instance itself never makes a
  // report invalid. Each call writes the same mode.cnf; arguments kept from an earlier call would
  // see the new contents if a later call used another variable_count.
  std::string path = scratch_file("mode.cnf", "p cnf " + std::to_string(variable_count) + " 1\n1 -1 0\n");
  return {"--cnf", path, "--seed", mode_seed(mode)};
}

TEST(RunTest, ASolvedCallReportsEveryFieldAndItsChecks) {
  CliResult result = kelp(run_args(KELP_PLUGIN_PATH, {"--seed", kSeed, "--track", kTrack}));
  EXPECT_EQ(result.status, 0) << result.err;
  nlohmann::json j = json_of(result);
  EXPECT_EQ(j["outcome"], "solved");
  EXPECT_TRUE(j["error"].is_null());
  EXPECT_EQ(j["solutions_reported"], 2);
  EXPECT_EQ(j["valid"], true);
  // The assignment is reported twice, as a string of 0 and 1 and in encoded form. Decoding the
  // second must give the first, variable by variable.
  std::string assignment = j["assignment"];
  EXPECT_EQ(assignment.size(), 100U);
  std::vector<uint8_t> decoded = kelp_host::text::decode_solution(j["solution"].get<std::string>());
  ASSERT_EQ(decoded.size(), 100U);
  for (size_t i = 0; i < decoded.size(); ++i) EXPECT_EQ(decoded[i], assignment[i] == '1' ? 1 : 0);
  EXPECT_EQ(j["fuel_budget"], INT64_MAX);  // the default never binds
  EXPECT_GT(j["fuel_consumed"].get<int64_t>(), 0);
  EXPECT_EQ(j["fuel_budget"].get<int64_t>() - j["fuel_remaining"].get<int64_t>(), j["fuel_consumed"].get<int64_t>());
  // The signature must be read as unsigned: it can exceed the largest int64_t, as the value
  // 12345678901234567890 of a later test does.
  EXPECT_TRUE(j["runtime_signature"].is_number_unsigned());
  // A current value of 0 after the call means that what was counted as allocated was also
  // released. The peak can never exceed the total, since the total keeps growing when memory is
  // released and taken again.
  EXPECT_EQ(j["memory"]["current"], 0);
  EXPECT_GT(j["memory"]["peak"].get<int64_t>(), 0);
  EXPECT_GE(j["memory"]["total"].get<int64_t>(), j["memory"]["peak"].get<int64_t>());
  EXPECT_GT(j["elapsed_seconds"].get<double>(), 0);
  EXPECT_GE(j["wall_seconds"].get<double>(), j["elapsed_seconds"].get<double>());
  EXPECT_EQ(j["exit_status"], 0);
  EXPECT_EQ(j["stdout"], "");
  EXPECT_EQ(j["seed"], kSeed);
  EXPECT_EQ(j["variable_count"], 100);
  EXPECT_EQ(j["clause_count"], 45);

  // The summary for people says the same.
  CliResult human = kelp({"run", KELP_PLUGIN_PATH, "--seed", kSeed, "--track", kTrack});
  EXPECT_EQ(human.status, 0);
  // Only fragments are compared, because the signature, the fuel and the times are not known in
  // advance.
  for (const char* line :
       {"instance   100 variables, 45 clauses", "report 1", "report 2", "checked: satisfies every clause",
        "outcome    solved", "never binds", "signature  ", "memory     current 0 B"}) {
    EXPECT_NE(human.out.find(line), std::string::npos) << line << "\n" << human.out;
  }
}

TEST(RunTest, TheSameInstanceFromATrackAChallengeFileOrACnfOnStandardInputRunsTheSame) {
  CliResult generated = kelp(run_args(KELP_PLUGIN_PATH, {"--seed", kSeed, "--track", kTrack}));
  // Without --format, generate writes the challenge JSON, which carries the seed, so the run from
  // it needs no --seed.
  std::string challenge = scratch_file("same.json", kelp({"generate", "--seed", kSeed, "--track", kTrack}).out);
  CliResult from_json = kelp(run_args(KELP_PLUGIN_PATH, {"--challenge", challenge}));
  std::string cnf = kelp({"generate", "--seed", kSeed, "--track", kTrack, "--format", "dimacs"}).out;
  // DIMACS text has no place for the seed. It is passed separately, since a different seed could
  // change what the plugin does on the same clauses.
  CliResult from_cnf = kelp(run_args(KELP_PLUGIN_PATH, {"--cnf", "-", "--seed", kSeed}), cnf);
  for (const CliResult* other : {&from_json, &from_cnf}) {
    ASSERT_EQ(other->status, 0) << other->err;
    // Times are left out because they vary from run to run. Equal fuel, signature and memory say
    // more than an equal assignment: the plugin did the same work on the way.
    for (const char* field : {"outcome", "assignment", "fuel_consumed", "runtime_signature", "memory"}) {
      EXPECT_EQ(json_of(*other)[field], json_of(generated)[field]) << field;
    }
  }
}

TEST(RunTest, MalformedHyperparametersGiveTheErrorOutcome) {
  // The object at the start is well formed, but the x after it makes the text as a whole invalid.
  std::string file = scratch_file("hyper.json", "{\"a\": 1} x");
  // The three cases are valid JSON that is not an object, empty text, and an object followed by
  // more text.
  for (const auto& option : std::vector<std::vector<std::string>>{
           {"--hyperparameters", "[1]"}, {"--hyperparameters", ""}, {"--hyperparameters-file", file}}) {
    std::vector<std::string> args = {"--seed", kSeed, "--track", kTrack};
    args.insert(args.end(), option.begin(), option.end());
    CliResult result = kelp(run_args(KELP_PLUGIN_PATH, args));
    // The status is 1 and not 2 because the plugin refuses the text during the call. The runner
    // itself has accepted the command line and still prints a full JSON report.
    EXPECT_EQ(result.status, 1);
    nlohmann::json j = json_of(result);
    EXPECT_EQ(j["outcome"], "error") << option.back();
    EXPECT_EQ(j["error"], "Panic occurred calling solve_challenge");
    EXPECT_EQ(j["solutions_reported"], 0);
    EXPECT_NE(j["stderr"].get<std::string>().find("kelp-binary/src/entry_point"), std::string::npos);
  }
  // A well-formed object is read and ignored.
  CliResult fine =
      kelp(run_args(KELP_PLUGIN_PATH, {"--seed", kSeed, "--track", kTrack, "--hyperparameters", "{\"x\": [1]}"}));
  EXPECT_EQ(json_of(fine)["outcome"], "solved");
}

TEST(RunTest, ATinyBudgetRunsOutOfFuelWithTheSignatureFromTheExhaustionLine) {
  CliResult result = kelp(run_args(KELP_PLUGIN_PATH, {"--seed", kSeed, "--track", kTrack, "--fuel", "2000"}));
  EXPECT_EQ(result.status, 1);
  nlohmann::json j = json_of(result);
  EXPECT_EQ(j["outcome"], "out_of_fuel");
  // 87 is the exit status of the worker, given inside the report; kelp itself exits with 1.
  EXPECT_EQ(j["exit_status"], 87);
  EXPECT_EQ(j["fuel_budget"], 2000);
  std::string out = j["stdout"];
  // The plugin's own line on standard output must be the only text there, and its number must
  // equal the signature in the report.
  EXPECT_EQ(out, "\nRuntime signature: " + std::to_string(j["runtime_signature"].get<uint64_t>()) + "\n");
  EXPECT_TRUE(j["fuel_remaining"].is_null());

  // 'default' keeps the plugin's built-in budget of 10000, which this call exceeds too.
  nlohmann::json built_in =
      json_of(kelp(run_args(KELP_PLUGIN_PATH, {"--seed", kSeed, "--track", kTrack, "--fuel", "default"})));
  EXPECT_EQ(built_in["fuel_budget"], 10000);
  EXPECT_EQ(built_in["outcome"], "out_of_fuel");
}

TEST(RunTest, TheTestPluginsMisbehaviourMapsToEachOutcome) {
  struct Case {
    int mode;
    std::string outcome;
    int reports;
    std::string error_fragment;
  };
  // The reports column counts what arrived before the end, even when the call never returned. Mode
  // 5 shows that a worker leaving with status 0 in the middle of the call is still a crash.
  const std::vector<Case> cases = {
      {0, "solved", 1, ""},
      {1, "crashed", 1, "before the call returned"},  // the report made before the crash is kept
      {2, "unsolved", 1, ""},                         // a report of the wrong length is never valid
      {3, "out_of_fuel", 1, "exhausted"},
      {4, "error", 0, "the test plugin refuses"},
      {5, "crashed", 0, "exited with status 0 before the call returned"},
      {6, "crashed", 0, "killed by signal 6"},
  };
  for (const Case& c : cases) {
    CliResult result = kelp(run_args(KELP_MISBEHAVING_PLUGIN_PATH, mode_instance(c.mode)));
    EXPECT_EQ(result.status, c.outcome == "solved" ? 0 : 1) << c.mode;
    nlohmann::json j = json_of(result);
    EXPECT_EQ(j["outcome"], c.outcome) << c.mode;
    EXPECT_EQ(j["solutions_reported"], c.reports) << c.mode;
    // An empty fragment leaves the error unchecked in this table.
    if (!c.error_fragment.empty()) {
      EXPECT_NE(j["error"].get<std::string>().find(c.error_fragment), std::string::npos)
          << c.mode << ": " << j["error"];
    }
    if (c.mode == 2) EXPECT_EQ(j["valid"], false);
    // The value is above 9223372036854775807, so it comes through only if it is handled as an
    // unsigned 64-bit number all the way.
    if (c.mode == 3) EXPECT_EQ(j["runtime_signature"], 12345678901234567890ULL);
    if (c.mode == 4) EXPECT_EQ(j["stdout"], "bad bytes: \ufffd\ufffd\n");  // not UTF-8: replaced, the report stays JSON
    // Under AddressSanitizer the fault is reported and the worker exits instead of dying of it.
    if (c.mode == 1 && !j["signal"].is_null()) EXPECT_EQ(j["signal"], 11);
  }
}

TEST(RunTest, ACallThatOutlivesTheTimeoutIsEndedAsATimeout) {
  // mode_instance returns a fresh vector, and the lambda, called on the spot, adds the timeout to
  // it before run_args takes it.
  CliResult result = kelp(run_args(KELP_MISBEHAVING_PLUGIN_PATH, [] {
    auto args = mode_instance(7);
    args.insert(args.end(), {"--timeout", "0.2"});
    return args;
  }()));
  EXPECT_EQ(result.status, 1);
  nlohmann::json j = json_of(result);
  EXPECT_EQ(j["outcome"], "timeout");
  EXPECT_EQ(j["error"], "the run did not end within the time limit of 0.2 s");
  // The bound lies a little below 0.2 s to allow for differences in timing. There is no upper
  // bound, since a busy machine may end the worker late.
  EXPECT_GE(j["elapsed_seconds"].get<double>(), 0.15);
}

TEST(RunTest, UncheckedHandsOutOfRangeLiteralsToThePluginWhoseAnswerStands) {
  std::string cnf = scratch_file("wide.cnf", "p cnf 3 2\n1 -2 0\n3 9 0\n");
  CliResult checked = kelp(run_args(KELP_PLUGIN_PATH, {"--cnf", cnf}));
  EXPECT_EQ(checked.status, 2);
  EXPECT_NE(checked.err.find("line 3: literal 9 is out of range"), std::string::npos) << checked.err;
  nlohmann::json j = json_of(kelp(run_args(KELP_PLUGIN_PATH, {"--cnf", cnf, "--unchecked"})));
  EXPECT_EQ(j["outcome"], "error");  // the plugin's own check refuses the literal
  EXPECT_EQ(j["error"], "Panic occurred calling solve_challenge");
}

TEST(RunTest, PluginsThatDoNotLoadOrLackEntryPointAreClearErrors) {
  // This file exists but is no shared library, so it fails to load for another reason than the
  // missing file does. Both must give the same message.
  std::string not_elf = scratch_file("not-a-plugin.so", "hello");
  const std::vector<std::pair<std::string, std::string>> cases = {
      {scratch_file("missing.so"), "cannot load plugin"},
      {not_elf, "cannot load plugin"},
      {KELP_NO_ENTRY_PLUGIN_PATH, "does not export entry_point"},
  };
  for (const auto& [plugin, message] : cases) {
    CliResult result = kelp({"run", plugin, "--seed", kSeed, "--track", kTrack});
    // A plugin that cannot be used counts as bad input: status 2, one line on standard error and
    // nothing on standard output.
    EXPECT_EQ(result.status, 2) << plugin;
    EXPECT_EQ(line_count(result.err), 1) << result.err;
    EXPECT_NE(result.err.find(message), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "");
  }
}

TEST(RunTest, HelpCallsThePluginsHelpExport) {
  CliResult result = kelp({"help", KELP_PLUGIN_PATH});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "No help information available.\n");
  CliResult missing = kelp({"help", scratch_file("none.so")});
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.err.find("cannot load plugin"), std::string::npos);
}

// The runner never takes a claim of unsatisfiability on the plugin's word: an independent solver
// confirms it (refuted), finds the instance satisfiable with a model kelp checks (violation), or
// does not finish in its time (refuted_unconfirmed, never counted as solved).
TEST(RunTest, AClaimOfUnsatisfiabilityIsCheckedByAnIndependentSolver) {
  // Pigeonhole formulas with one pigeon more than holes have no solution, so a claim about them is
  // true. With 3 holes the proof is quick; with 11 it is far too long for the 0.2 s allowed below,
  // because resolution proofs of these formulas grow exponentially.
  const std::string easy = scratch_file("easy.cnf", pigeonhole::dimacs(4, 3));
  const std::string hard = scratch_file("hard.cnf", pigeonhole::dimacs(12, 11));
  const std::vector<std::string> satisfiable = mode_instance(12);  // one tautology
  // Each case runs twice: status belongs to the run with --json, competition_status and
  // competition_line to the run with --output competition.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string outcome;
    int status;
    int competition_status;
    std::string competition_line;
    std::string error_fragment;
  };
  // The two statuses can disagree. In the third case the false claim makes the JSON run a
  // violation with status 1, while the competition run answers 10, because the reported assignment
  // does satisfy every clause. Status 20 is given only for a confirmed claim.
  const std::vector<Case> cases = {
      {"a true claim", {"--cnf", easy, "--seed", mode_seed(12)}, "refuted", 0, 20, "s UNSATISFIABLE\n", ""},
      {"a claim of a satisfiable instance", satisfiable, "violation", 1, 0, "s UNKNOWN\n",
       "claimed unsatisfiability of a satisfiable instance (cadical's model satisfies every clause)"},
      {"a satisfying report and a claim", mode_instance(13), "violation", 1, 10, "s SATISFIABLE\n",
       "claimed unsatisfiability, but also reported an assignment that satisfies every clause"},
      {"a claim the checker cannot settle in time",
       {"--cnf", hard, "--seed", mode_seed(12), "--refutation-timeout", "0.2"},
       "refuted_unconfirmed",
       1,
       0,
       "s UNKNOWN\n",
       "the claim of unsatisfiability is not confirmed: cadical did not finish within 0.2 s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CliResult result = kelp(run_args(KELP_MISBEHAVING_PLUGIN_PATH, c.args));
    EXPECT_EQ(result.status, c.status) << result.err;
    nlohmann::json j = json_of(result);
    EXPECT_EQ(j["outcome"], c.outcome);
    // Unlike in the table of modes above, an empty fragment here demands that the error be null.
    if (c.error_fragment.empty()) {
      EXPECT_TRUE(j["error"].is_null()) << j["error"];
    } else {
      EXPECT_NE(j["error"].get<std::string>().find(c.error_fragment), std::string::npos) << j["error"];
    }
    // The arguments are built by hand because run_args would add --json.
    std::vector<std::string> competition = {"run", KELP_MISBEHAVING_PLUGIN_PATH, "--output", "competition"};
    competition.insert(competition.end(), c.args.begin(), c.args.end());
    CliResult answer = kelp(competition);
    EXPECT_EQ(answer.status, c.competition_status);
    // The newline in front ties the verdict to the start of a line, so it cannot match in the
    // middle of a comment line.
    EXPECT_NE(answer.out.find("\n" + c.competition_line), std::string::npos) << answer.out;
  }
  CliResult text = kelp({"run", KELP_MISBEHAVING_PLUGIN_PATH, "--cnf", easy, "--seed", mode_seed(12)});
  EXPECT_NE(text.out.find("claim      the instance is unsatisfiable\noutcome    refuted\n"), std::string::npos)
      << text.out;
  // A time limit of 0 is refused as bad input before any claim is checked.
  EXPECT_EQ(kelp(run_args(KELP_MISBEHAVING_PLUGIN_PATH, {"--cnf", easy, "--refutation-timeout", "0"})).status, 2);
}

}  // namespace
}  // namespace kelp_cli_test
