/*
 * Adds the `verify` subcommand and runs it: loads an instance, turns one of three forms of
 * assignment into a byte per variable, and reports the first clause it fails. CLI11 fills the
 * shared options, the callback notes which form was given, and run_verify() does the rest. Bad
 * input and an unsatisfied clause leave as exceptions, so `status` is assigned only when the
 * instance is satisfied.
 */
#include <iostream>
#include <memory>
#include <span>

#include "host/call/satisfies.h"
#include "host/cli/commands.h"
#include "host/cli/failures.h"
#include "host/cli/input_file.h"
#include "host/cli/instance_options.h"
#include "host/text/solution_text.h"
#include "host/text/solver_model.h"
#include "host/text/text_error.h"

namespace kelp_cli {

namespace {

// The count is checked once for every form of assignment, after it is read.
std::vector<uint8_t> parse_bits(const std::string& bits) {
  std::vector<uint8_t> assignment;
  assignment.reserve(bits.size());
  for (size_t i = 0; i < bits.size(); ++i) {
    // The position counts from 1, like the variables: "01x" stops at i = 2 and reports 'x' at
    // position 3.
    if (bits[i] != '0' && bits[i] != '1') {
      throw BadInput("invalid --assignment: expected a string of 0 and 1, variable 1 first; got '" +
                     std::string(1, bits[i]) + "' at position " + std::to_string(i + 1));
    }
    assignment.push_back(bits[i] == '1' ? 1 : 0);
  }
  return assignment;
}

// Literals 1 and -3 give "[1, -3]"; an empty clause gives "[]".
std::string clause_text(std::span<const int32_t> clause) {
  std::string text = "[";
  for (size_t k = 0; k < clause.size(); ++k) text += (k == 0 ? "" : ", ") + std::to_string(clause[k]);
  return text + "]";
}

struct VerifyCommandOptions {
  InstanceOptions instance;
  std::string solution;
  std::string assignment;
  std::string model;
  // The texts alone cannot tell an option with an empty value from one that was left out.
  enum class Given { kNone, kSolution, kAssignment, kModel } given = Given::kNone;
};

// Whatever is neither kSolution nor kAssignment is read as a model, so run_verify() has to turn
// kNone away first.
std::vector<uint8_t> read_assignment(const VerifyCommandOptions& options, uint64_t variable_count) {
  using Given = VerifyCommandOptions::Given;
  try {
    if (options.given == Given::kSolution) return kelp_host::text::decode_solution(options.solution, variable_count);
    if (options.given == Given::kAssignment) return parse_bits(options.assignment);
    return kelp_host::text::read_solver_model(read_input(options.model, "--model"), variable_count);
  } catch (const kelp_host::text::TextError& error) {
    // parse_bits() names --assignment in its own message; the two text readers get their source
    // put in front here.
    std::string source = options.given == Given::kModel ? "--model " + options.model : "--solution";
    throw BadInput(source + ": " + error.what());
  }
}

// Whether the assignment satisfies the instance; one line says so, or names the first clause
// it leaves unsatisfied (NotSolved).
int run_verify(const VerifyCommandOptions& options) {
  // Comes before load_instance(), so a forgotten option is reported without reading the instance.
  if (options.given == VerifyCommandOptions::Given::kNone) {
    throw BadInput("nothing to verify: expected --solution TEXT, --assignment BITS or --model FILE");
  }
  kelp_host::Instance instance = load_instance(options.instance);
  // An assignment is held as one byte per variable.
  constexpr uint64_t kMaxVariables = uint64_t{1} << 32;
  // Has to precede the reading, which is handed this count: at the limit the assignment alone
  // takes 4 GiB. Exactly 2^32 variables still pass.
  if (instance.variable_count > kMaxVariables) {
    throw BadInput("the instance has " + std::to_string(instance.variable_count) +
                   " variables; verify checks assignments of at most 2^32");
  }
  std::vector<uint8_t> assignment = read_assignment(options, instance.variable_count);
  // From here on there is an entry for each variable; "010" against 4 variables ends here with 3
  // values.
  if (assignment.size() != instance.variable_count) {
    throw BadInput("the assignment has " + std::to_string(assignment.size()) + " values; expected one per variable, " +
                   std::to_string(instance.variable_count));
  }
  // An index from 0, used as such on `clauses` but printed from 1: first = 4 reads "clause 5".
  uint64_t first = 0;
  if (kelp_host::call::satisfies(instance.clauses, assignment, &first)) {
    std::cout << "satisfied: the assignment satisfies all " << instance.clauses.size() << " clauses\n";
    return kExitSuccess;
  }
  std::cout << "not satisfied: clause " << first + 1 << " of " << instance.clauses.size() << " "
            << clause_text(instance.clauses[first]) << " is not satisfied\n";
  // The line just printed is the whole report, so the exception carries no text.
  throw NotSolved("");
}

}  // namespace

void add_verify_command(CLI::App& app, int& status) {
  // Parsing happens after this function has returned; the callback's copy of the pointer keeps the
  // options alive until then.
  auto options = std::make_shared<VerifyCommandOptions>();
  CLI::App* command = app.add_subcommand(
      "verify",
      "Check an assignment against an instance. Exit status: 0 it satisfies every clause, 1 it does not "
      "(the first unsatisfied clause is named), 2 bad input");
  add_instance_options(*command, options->instance);
  auto* solution = command
                       ->add_option("--solution", options->solution,
                                    "Solution text form (base64 of the zlib-compressed serialization), as "
                                    "`kelp run --json` prints it")
                       ->type_name("TEXT");
  auto* bits = command->add_option("--assignment", options->assignment, "One 0 or 1 per variable, variable 1 first")
                   ->type_name("BITS");
  auto* model = command
                    ->add_option("--model", options->model,
                                 "SAT solver output: 'v' lines of signed literals ending in 0, or a MiniSat "
                                 "result file ('-' = standard input); variables it leaves out are false")
                    ->type_name("FILE");
  // CLI11 applies an exclusion in both directions, so these three cover the three possible pairs.
  solution->excludes(bits)->excludes(model);
  bits->excludes(model);
  command->callback([options, command, &status] {
    using Given = VerifyCommandOptions::Given;
    // The exclusions let at most one of these hold, so their order does not matter.
    if (command->count("--solution") > 0) options->given = Given::kSolution;
    if (command->count("--assignment") > 0) options->given = Given::kAssignment;
    if (command->count("--model") > 0) options->given = Given::kModel;
    status = run_verify(*options);
  });
}

}  // namespace kelp_cli
