/*
 * Runs the `profile` subcommand, which either profiles one plugin call or compares two profiles.
 * The CLI11 callback passes the filled options to run_profile, which hands over to
 * run_profile_diff when --diff is given. Both paths open the --folded file before any plugin call,
 * commit it once the profile or the comparison is there, and then write the tables or one JSON
 * object to standard output. Failures leave as exceptions, so `status` is assigned only on
 * success.
 */
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>

#include "host/cli/atomic_file.h"
#include "host/cli/commands.h"
#include "host/cli/failures.h"
#include "host/cli/input_file.h"
#include "host/cli/instance_options.h"
#include "host/cli/plugin_options.h"
#include "host/profile/fuel_profile.h"
#include "host/profile/profile_diff.h"
#include "host/profile/profile_report.h"
#include "host/text/text_error.h"

namespace kelp_cli {

namespace {

// Shared by both modes. In a comparison plugin.plugin must stay empty, while the other plugin
// options and the instance apply to each side that is called now.
struct ProfileCommandOptions {
  PluginOptions plugin;
  InstanceOptions instance;
  bool json = false;
  std::string folded;
  // Limits the printed tables of both modes; the JSON and the folded stacks do not depend on it.
  size_t top = 20;
  std::vector<std::string> diff;  // A and B
};

// One side of --diff: a saved `kelp profile --json` object, or a profiling build called now.
nlohmann::json diff_side(const ProfileCommandOptions& options, const std::string& side) {
  // The content decides what a side is, not its file name: a first non-blank character '{' means a
  // saved profile, and anything else is taken as a plugin path. A shared object in ELF format
  // starts with the byte 0x7f, so it cannot be mistaken for JSON.
  std::string text = read_input(side, "--diff");
  size_t start = text.find_first_not_of(" \t\r\n");
  if (start != std::string::npos && text[start] == '{') {
    // The last argument turns exceptions off, so malformed text comes back as a discarded value
    // and can be reported as bad input.
    nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
    if (parsed.is_discarded()) {
      throw BadInput("--diff " + kelp_host::text::escaped(side) + ": not a JSON object of `kelp profile --json`");
    }
    return parsed;
  }
  // A copy, because the options are const and serve both sides: only the path differs between A
  // and B, so fuel, limits and hyperparameters are the same for both calls.
  PluginOptions plugin = options.plugin;
  plugin.plugin = side;
  // Loaded only on this path, so comparing two saved profiles needs no instance.
  kelp_host::Instance instance = load_instance(options.instance);
  kelp_host::profile::ProfileReport report = kelp_host::profile::profile_plugin(call_options(plugin), instance);
  // Writing the profile out and parsing it again gives a fresh call the same form as a saved one,
  // so diff_profiles sees no difference between them. The replace handler substitutes bytes that
  // are not valid UTF-8, where dump would otherwise throw.
  return nlohmann::json::parse(kelp_host::profile::profile_json(instance, report)
                                   .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

// Two profiles side by side: the tables, --json, or --folded's differential stacks.
int run_profile_diff(const ProfileCommandOptions& options) {
  if (!options.plugin.plugin.empty()) {
    throw BadInput("--diff A B compares two profiles: give no PLUGIN besides them");
  }
  // Opened before the sides are read, since each side may cost a whole plugin call that an
  // unwritable place would waste.
  std::optional<AtomicFile> folded;
  if (!options.folded.empty()) folded.emplace(options.folded);
  nlohmann::json a = diff_side(options, options.diff[0]);
  nlohmann::json b = diff_side(options, options.diff[1]);
  kelp_host::profile::ProfileDiff diff;
  try {
    // Two well-formed JSON objects may still not be comparable profiles; the exception for that
    // becomes bad input here.
    diff = kelp_host::profile::diff_profiles(a, b);
  } catch (const std::invalid_argument& error) {
    throw BadInput(std::string("--diff: ") + error.what());
  }
  if (folded) {
    std::ostringstream text;
    kelp_host::profile::write_folded_diff(text, diff);
    folded->commit(text.str());
  }
  if (options.json) {
    std::cout << kelp_host::profile::profile_diff_json(diff).dump(-1, ' ', false,
                                                                  nlohmann::json::error_handler_t::replace)
              << "\n";
  } else {
    kelp_host::profile::print_profile_diff(std::cout, diff, options.top);
  }
  return kExitSuccess;
}

// One profiled call and its tables; a call that ends without a profile is NotSolved.
int run_profile(const ProfileCommandOptions& options) {
  // Must come before the PLUGIN check, because a comparison is given without one.
  if (!options.diff.empty()) return run_profile_diff(options);
  if (options.plugin.plugin.empty()) throw BadInput("expected PLUGIN, a profiling build, or --diff A B");
  // Options and instance are checked before the output file is opened and before the call is made.
  kelp_host::call::CallOptions call = call_options(options.plugin);
  kelp_host::Instance instance = load_instance(options.instance);
  std::optional<AtomicFile> folded;
  if (!options.folded.empty()) folded.emplace(options.folded);  // an unwritable place fails before the call
  kelp_host::profile::ProfileReport report = kelp_host::profile::profile_plugin(call, instance);
  if (folded) {
    std::ostringstream text;
    kelp_host::profile::write_folded(text, report.profile);
    // Reached only when profile_plugin returned; a call that ends without a profile throws first
    // and nothing is committed.
    folded->commit(text.str());
  }
  if (options.json) {
    std::cout << kelp_host::profile::profile_json(instance, report)
                     .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
              << "\n";
  } else {
    kelp_host::profile::print_profile(std::cout, instance, report, options.top);
  }
  return kExitSuccess;
}

}  // namespace

// The callback holds a shared_ptr to the options because CLI11 writes into them after this
// function has returned. `status` is held by reference and must live until parsing is over.
void add_profile_command(CLI::App& app, int& status) {
  auto options = std::make_shared<ProfileCommandOptions>();
  CLI::App* command = app.add_subcommand(
      "profile",
      "Run one call of a plugin's profiling build (lib<NAME>-profile.so) on an instance, in a forked worker as run "
      "does, and show where its fuel went: functions by self fuel (their own blocks) with calls and inclusive fuel, "
      "then the hottest blocks with their source lines. An exhausted budget still gives the profile up to the "
      "exhaustion. Exit "
      "status: 0 a profile was read, 1 the call ended without one (a crash or a time limit), 2 bad input or a plugin "
      "that is not a profiling build");
  add_plugin_options(*command, options->plugin);
  // get_option finds the option only once add_plugin_options has added it, so this line has to
  // follow that call. run_profile makes the check instead.
  command->get_option("PLUGIN")->required(false);  // not with --diff
  add_instance_options(*command, options->instance);
  command->add_flag(
      "--unchecked", options->instance.unchecked,
      "Keep literals outside 1..variable_count of a --challenge or --cnf file and hand them to the plugin "
      "(to profile its own checks)");
  command->add_flag("--json", options->json,
                    "Print one JSON object: outcome, error, fuel_budget, fuel_remaining, fuel_consumed, profile_fuel, "
                    "functions, blocks and paths (every one that ran or charged)");
  command
      ->add_option("--folded", options->folded,
                   "Also write folded stacks to FILE: one line 'outer;...;inner FUEL' per call path, the fuel its "
                   "innermost function charged there, as flame-graph tools read them")
      ->type_name("FILE");
  command
      ->add_option("--top", options->top,
                   "Rows of the function and block tables, 20 by default (the other functions are summed in one row)")
      ->check(CLI::PositiveNumber);
  // expected(2) makes CLI11 refuse any other number of values, which is what lets run_profile_diff
  // index diff[0] and diff[1] without a check.
  command
      ->add_option("--diff", options->diff,
                   "Compare two profiles instead: each a saved --json output, or a profiling build called now on "
                   "the instance given. Per function, source line and call path: fuel in A, in B and the delta, by "
                   "the delta's size; with --folded, differential stacks 'outer;...;inner FUEL_A FUEL_B'")
      ->expected(2)
      ->type_name("A B");
  command->callback([options, command, &status] {
    // The values are already stored when the callback runs; the count tells an empty
    // hyperparameter text from an option that was not given.
    options->plugin.hyperparameters_given = command->count("--hyperparameters") > 0;
    status = run_profile(*options);
  });
}

}  // namespace kelp_cli
