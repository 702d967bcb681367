#include <iostream>
#include <memory>

#include "host/cli/commands.h"
#include "host/cli/instance_options.h"
#include "host/cli/plugin_options.h"
#include "host/cli/usage_error.h"
#include "host/run/run_report.h"

namespace kelp_cli {

void add_run_command(CLI::App& app, int& status) {
  struct Options {
    PluginOptions plugin;
    InstanceOptions instance;
    bool json = false;
  };
  auto options = std::make_shared<Options>();
  CLI::App* command = app.add_subcommand(
      "run",
      "Run one call of the plugin's entry_point on an instance, in a forked worker, and check every reported "
      "assignment. Exit status: 0 solved, 1 any other outcome (unsolved, error, out_of_fuel, timeout, violation, crashed), 2 bad input");
  add_plugin_options(*command, options->plugin);
  add_instance_options(*command, options->instance);
  command->add_flag("--unchecked", options->instance.unchecked,
                    "Keep literals outside 1..variable_count of a --challenge or --cnf file and hand them to the plugin "
                    "(to test its own checks; the result is then the plugin's answer)");
  command->add_flag("--json", options->json,
                    "Print one JSON object: outcome, error, solutions_reported, assignment, solution, valid, fuel_budget, "
                    "fuel_remaining, fuel_consumed, runtime_signature, memory, elapsed_seconds, exit_status, stdout, "
                    "stderr and more");
  command->callback([options, command, &status] {
    options->plugin.hyperparameters_given = command->count("--hyperparameters") > 0;
    kelp_host::run::CallOptions call = call_options(options->plugin);
    kelp_host::Instance instance = load_instance(options->instance);
    kelp_host::run::RunReport report;
    try {
      report = kelp_host::run::run_plugin(call, instance);
    } catch (const std::runtime_error& error) {
      throw UsageError(error.what());  // the plugin did not load
    }
    if (options->json) {
      std::cout << kelp_host::run::report_json(instance, report).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
                << "\n";
    } else {
      kelp_host::run::print_report(std::cout, instance, report);
    }
    status = report.outcome == kelp_host::run::Outcome::kSolved ? kExitSuccess : kExitFailure;
  });
}

}  // namespace kelp_cli
