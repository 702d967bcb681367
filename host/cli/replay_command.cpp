/*
 * Runs the `replay` subcommand, which makes recorded sweep lines again and compares the results.
 * CLI11 writes most options straight into a ReplayRequest; run_replay_command fills in the
 * hyperparameters and the sandbox switch, which need a check or a choice first, and only then
 * starts the replay. The account is printed before the exit status is decided, so a divergence
 * still shows its details.
 */
#include <iostream>
#include <memory>

#include "host/cli/commands.h"
#include "host/cli/exit_status.h"
#include "host/cli/failures.h"
#include "host/cli/input_file.h"
#include "host/replay/replay.h"

namespace kelp_cli {

namespace {

// Only the fields outside `request` need work after parsing. They are turned into request members
// by run_replay_command, which therefore takes the options non-const.
struct ReplayCommandOptions {
  kelp_host::replay::ReplayRequest request;
  std::string hyperparameters;
  std::string hyperparameters_file;
  bool hyperparameters_given = false;
  std::string sandbox = "default";
};

// The replay's account on standard output; exit status 1 (NotSolved) on a divergence.
int run_replay_command(ReplayCommandOptions& options) {
  // The two hyperparameter options do not exclude each other here: when both are given, the file's
  // text is used. With neither, the request's member keeps its initial value.
  if (!options.hyperparameters_file.empty()) {
    options.request.hyperparameters = read_input(options.hyperparameters_file, "--hyperparameters-file");
  } else if (options.hyperparameters_given) {
    // Guarded by the flag, so an explicitly empty text still counts as given.
    options.request.hyperparameters = options.hyperparameters;
  }
  // The field starts as "default", so an empty string can only come from the user and is refused,
  // unlike in call_options, where it means "not given".
  if (options.sandbox != "default" && options.sandbox != "none") {
    throw BadInput("invalid --sandbox '" + options.sandbox + "': expected default or none");
  }
  options.request.sandbox = options.sandbox == "default";
  kelp_host::replay::ReplayResult result = kelp_host::replay::replay_sweep(options.request);
  kelp_host::replay::print_replay(std::cout, result);
  // A single diverging line is enough for exit status 1, however many others were confirmed.
  if (result.diverged == 0) return kExitSuccess;
  // Flushed before the throw, so the account is out before anything the handler of NotSolved
  // writes to standard error.
  std::cout.flush();
  throw NotSolved("");
}

}  // namespace

// The shared_ptr captured below keeps the request alive until CLI11 has parsed into it and run the
// callback.
void add_replay_command(CLI::App& app, int& status) {
  auto options = std::make_shared<ReplayCommandOptions>();
  CLI::App* command = app.add_subcommand(
      "replay",
      "Make the lines of a sweep again, all or a deterministic sample, with the same plugin file (checked by its "
      "SHA-256), instance, seed, budget and hyperparameters, and check outcome, fuel, signature, memory and "
      "reports bit for bit. Lines cut by a clock (the runner's --timeout, the solver's own limit) are skipped with "
      "the reason. Needs only the sweep file, the plugin and the instance files. Exit status 0 every replayed line "
      "confirmed, 1 a divergence (the first named with both values), 2 bad input");
  command->add_option("SWEEP", options->request.sweeps, "JSON lines files of `kelp bench` (shards too)")
      ->type_name("FILE")
      ->required();
  // Bound directly to the request, like --seed, so replay_sweep gets the sample size and its seed
  // together and draws the lines itself.
  command->add_option("--sample", options->request.sample, "Replay only this many lines, drawn by --seed")
      ->type_name("K");
  command->add_option("--seed", options->request.seed, "Which sample --sample draws (default 0)")->type_name("S");
  command
      ->add_option("--plugin", options->request.plugin,
                   "The plugin file, when it is not at the path the lines name (another machine); its SHA-256 must "
                   "be theirs")
      ->type_name("FILE");
  command
      ->add_option("--instances", options->request.instances,
                   "Files and folders where instance files are found by their content hash, when they are not at "
                   "the paths the lines name")
      ->type_name("PATH");
  command->add_option("--hyperparameters", options->hyperparameters,
                      "The hyperparameter text the sweep was made with (its SHA-256 is in the lines)");
  command->add_option("--hyperparameters-file", options->hyperparameters_file, "The same, from a file")
      ->type_name("FILE");
  command
      ->add_option("--solver-time-limit", options->request.solver_time_limit,
                   "A run not solved that took this many seconds was cut by the solver's own clock and is skipped "
                   "(default 5, the reference solver's limit)")
      ->type_name("SECONDS");
  command->add_option("--sandbox", options->sandbox, "default or none, as for run");
  command->callback([options, command, &status] {
    // Has to be set before run_replay_command, which reads it to tell an empty text from none.
    options->hyperparameters_given = command->count("--hyperparameters") > 0;
    status = run_replay_command(*options);
  });
}

}  // namespace kelp_cli
