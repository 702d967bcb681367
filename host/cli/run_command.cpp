#include <iostream>
#include <memory>

#include "host/call/run_report.h"
#include "host/cli/commands.h"
#include "host/cli/failures.h"
#include "host/cli/instance_options.h"
#include "host/cli/plugin_options.h"
#include "host/text/solver_model.h"

namespace kelp_cli {

namespace {

// SAT competitions' convention: 10 for a satisfiable verdict, 20 for an unsatisfiable one, 0 when
// none is given.
constexpr int kExitCompetitionSatisfiable = 10;
constexpr int kExitCompetitionUnsatisfiable = 20;

// The competition's lines: comments, the verdict, and the model of the last report that the
// runner found to satisfy the instance. "UNSATISFIABLE" only for a refutation that the
// independent solver confirmed; an unconfirmed one is no verdict.
int print_competition(std::ostream& out, const kelp_host::Instance& instance,
                      const kelp_host::call::RunReport& report) {
  out << "c kelp run: " << instance.variable_count << " variables, " << instance.clauses.size() << " clauses ("
      << instance.origin << "), outcome " << kelp_host::results::outcome_name(report.outcome) << "\n";
  if (report.outcome == kelp_host::results::Outcome::kRefuted) {
    out << "s UNSATISFIABLE\n";
    return kExitCompetitionUnsatisfiable;
  }
  const auto& kept = report.call.reports.kept;
  for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
    if (it->second.valid) {
      out << "s SATISFIABLE\n";
      kelp_host::text::write_solver_model(out, it->second.assignment);
      return kExitCompetitionSatisfiable;
    }
  }
  out << "s UNKNOWN\n";
  return kExitSuccess;
}

struct RunCommandOptions {
  PluginOptions plugin;
  InstanceOptions instance;
  bool json = false;
  std::string output = "text";
};

// One call, judged and shown as --output asks. An outcome other than solved or refuted is
// NotSolved, but for the competition's lines, whose verdict is their exit status.
int run_run(const RunCommandOptions& options) {
  kelp_host::call::CallOptions call = call_options(options.plugin);
  kelp_host::Instance instance = load_instance(options.instance);
  // Every solve reports at least twice (all false first); both must fit what the runner keeps.
  if (!options.instance.unchecked && instance.variable_count > call.report_cap / 2) {
    throw BadInput("the instance has " + std::to_string(instance.variable_count) + " variables; a run keeps at most " +
                   std::to_string(call.report_cap) + " bytes of reports, too few for two of its assignments");
  }
  kelp_host::call::RunReport report = kelp_host::call::run_plugin(call, instance);
  const std::string output = options.json ? "json" : options.output;
  if (output == "competition") return print_competition(std::cout, instance, report);
  if (output == "json") {
    std::cout << kelp_host::call::report_json(instance, report) << "\n";
  } else {
    kelp_host::call::print_report(std::cout, instance, report);
  }
  if (!kelp_host::results::answered(report.outcome)) throw NotSolved("");
  return kExitSuccess;
}

}  // namespace

void add_run_command(CLI::App& app, int& status) {
  auto options = std::make_shared<RunCommandOptions>();
  CLI::App* command = app.add_subcommand(
      "run",
      "Run one call of the plugin's entry_point on an instance, in a forked worker, and check every reported "
      "assignment, and any claim of unsatisfiability with an independent solver. Exit status: 0 solved or "
      "refuted, 1 any other outcome (unsolved, error, out_of_fuel, timeout, violation, refuted_unconfirmed, "
      "crashed) or a failure of the system, 2 bad input; with --output competition, 10 satisfiable, 20 "
      "unsatisfiable (refuted) and 0 otherwise");
  add_plugin_options(*command, options->plugin);
  add_instance_options(*command, options->instance);
  command->add_flag("--unchecked", options->instance.unchecked,
                    "Keep literals outside 1..variable_count, and variable counts beyond what a 32-bit literal names, "
                    "of a --challenge or --cnf file and hand them to the plugin (to test its own checks; the result is "
                    "then the plugin's answer)");
  auto* json =
      command->add_flag("--json", options->json,
                        "Print one JSON object: outcome, error, solutions_reported, assignment, solution, valid, "
                        "fuel_budget, fuel_remaining, fuel_consumed, runtime_signature, memory, elapsed_seconds, "
                        "exit_status, stdout, stderr and more (the same as --output json)");
  command
      ->add_option("--output", options->output,
                   "text: the summary for people; json: as --json; competition: the 'c', 's' and 'v' lines of SAT "
                   "competitions ('s SATISFIABLE' and the model of the last report that satisfies the instance, "
                   "exit status 10; 's UNSATISFIABLE' for a confirmed refutation, exit status 20; else 's UNKNOWN', "
                   "exit status 0)")
      ->type_name("FORMAT")
      ->check(CLI::IsMember({"text", "json", "competition"}))
      ->excludes(json)
      ->capture_default_str();
  command->callback([options, command, &status] {
    options->plugin.hyperparameters_given = command->count("--hyperparameters") > 0;
    status = run_run(*options);
  });
}

}  // namespace kelp_cli
