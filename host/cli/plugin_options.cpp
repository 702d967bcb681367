/*
 * Plugin options go through two steps: CLI11 first stores each option's raw text in PluginOptions,
 * and call_options later checks that text and builds the CallOptions a run takes. For the fuel,
 * the time limits and the sandbox an empty string means "not given" and leaves the CallOptions
 * member at its initial value. The hyperparameter text works differently: the command must set
 * hyperparameters_given from the parsed command line before it calls call_options.
 */
#include "host/cli/plugin_options.h"

#include "host/cli/failures.h"
#include "host/cli/input_file.h"
#include "host/text/decimal.h"
#include "host/text/text_error.h"

namespace kelp_cli {

namespace {

// Beyond thirty years a time limit is no limit; the cap keeps the timer arithmetic exact.
constexpr double kMaxTimeoutSeconds = 1e9;

}  // namespace

// CLI11 keeps references to the fields and writes them while parsing, so `options` must outlive
// the parse. The values stay strings because words such as 'default' and 'none' share an option
// with numbers.
void add_plugin_options(CLI::App& command, PluginOptions& options) {
  command.add_option("PLUGIN", options.plugin, "Path of the solver plugin (a shared object)")
      ->type_name("FILE")
      ->required();
  command
      .add_option("--fuel", options.fuel,
                  "Fuel budget stored in __fuel_remaining before the call: a number from 0 to 2^63-1, or 'default' "
                  "to keep the plugin's built-in budget. Without it the budget is 2^63-1, so large that it never "
                  "binds. The plugin checks it when a function returns: a loop without calls overshoots it until the "
                  "loop ends (an endless one until the deadline), unless built with BOUNDED_LOOPS, which checks it "
                  "on loop back edges too, within about a thousand units")
      ->type_name("N|default");
  auto* text = command
                   .add_option("--hyperparameters", options.hyperparameters,
                               "Hyperparameter text (one JSON object), handed to the plugin as it stands; without "
                               "this or --hyperparameters-file there are no hyperparameters")
                   ->type_name("JSON");
  auto* file = command
                   .add_option("--hyperparameters-file", options.hyperparameters_file,
                               "File holding the hyperparameter text ('-' = standard input)")
                   ->type_name("FILE");
  // With both options given the parse fails, so call_options does not have to choose between two
  // texts.
  text->excludes(file);
  command
      .add_option("--timeout", options.timeout,
                  "The runner kills a run's worker (its whole process group) when the run has not ended after "
                  "this many seconds (decimal), loading included; the run's outcome is then timeout. 'none': no "
                  "limit but the plugin's own. Default: 30, well above brindle's own 5-second limit")
      ->type_name("SECONDS|none");
  command
      .add_option("--refutation-timeout", options.refutation_timeout,
                  "A plugin's claim that the instance is unsatisfiable is checked by an independent solver "
                  "(cadical, else minisat) for at most this many seconds (decimal); a claim it does not settle "
                  "in time is refuted_unconfirmed. Default: 60")
      ->type_name("SECONDS");
  command
      .add_option("--sandbox", options.sandbox,
                  "'default': each worker runs the call under resource limits (4 GiB of address space, CPU time "
                  "a second above --timeout, no file written, no process made) and a system-call filter that "
                  "allows memory, clocks, its own signals and writes to its output and result channel; a denied "
                  "call ends the run as crashed, naming the call. 'none': neither")
      ->type_name("default|none");
}

// For example, --fuel 1000 --timeout none gives fuel 1000, timeout_given true and timeout_seconds
// 0, and leaves the other limits as CallOptions starts out.
kelp_host::call::CallOptions call_options(const PluginOptions& options) {
  kelp_host::call::CallOptions call;
  call.plugin_path = options.plugin;
  if (options.fuel == "default") {
    // No value keeps the plugin's built-in budget; 0 could not stand for that, since it is a
    // budget a user may ask for.
    call.fuel = std::nullopt;
  } else if (!options.fuel.empty()) {
    uint64_t budget = 0;
    // The bound INT64_MAX keeps the signed cast below exact: 9223372036854775807 is the largest
    // budget taken.
    if (!kelp_host::text::parse_decimal(options.fuel, INT64_MAX, &budget)) {
      throw BadInput("invalid --fuel '" + kelp_host::text::escaped(options.fuel) + "': expected a number from 0 to " +
                     std::to_string(INT64_MAX) + " or 'default'");
    }
    call.fuel = static_cast<int64_t>(budget);
  }
  // Both 'default' and an empty string leave the member as CallOptions initialises it.
  if (options.sandbox == "none") {
    call.sandbox = false;
  } else if (!options.sandbox.empty() && options.sandbox != "default") {
    throw BadInput("invalid --sandbox '" + kelp_host::text::escaped(options.sandbox) +
                   "': expected 'default' or 'none'");
  }
  // True for 'none' as well, so that a limit the user chose can be told from the default one.
  call.timeout_given = !options.timeout.empty();
  if (options.timeout == "none") {
    // Zero stands for no limit set by the runner.
    call.timeout_seconds = 0;
  } else if (!options.timeout.empty()) {
    call.timeout_seconds = kelp_host::text::parse_seconds_option("--timeout", options.timeout, kMaxTimeoutSeconds);
  }
  // This option has no 'none': the word goes to the number parser like any other text.
  if (!options.refutation_timeout.empty()) {
    call.refutation_check_seconds =
        kelp_host::text::parse_seconds_option("--refutation-timeout", options.refutation_timeout, kMaxTimeoutSeconds);
  }
  if (!options.hyperparameters_file.empty()) {
    call.hyperparameters = read_input(options.hyperparameters_file, "--hyperparameters-file");
  } else if (options.hyperparameters_given) {
    // Testing the flag rather than the text lets --hyperparameters '' hand over an empty text,
    // which is not the same as giving none.
    call.hyperparameters = options.hyperparameters;
  }
  return call;
}

}  // namespace kelp_cli
