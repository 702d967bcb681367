/*
 * Registers the `generate` subcommand, which writes the instance of a seed and a track to standard
 * output. Parsing fills an options struct, and the callback then hands seed and track to
 * load_instance, so they get the same checks as in other commands, before a byte is written.
 * Failures leave the callback as exceptions for main to map.
 */
#include <cerrno>
#include <cstring>
#include <iostream>
#include <memory>

#include "host/cli/commands.h"
#include "host/cli/exit_status.h"
#include "host/cli/instance_options.h"
#include "host/failure.h"
#include "host/text/challenge_json.h"
#include "host/text/dimacs.h"
#include "host/text/seed_hex.h"

namespace kelp_cli {

namespace {

struct GenerateCommandOptions {
  std::string seed;
  std::string track;
  std::string format = "json";
};

int run_generate(const GenerateCommandOptions& options) {
  InstanceOptions instance_options;
  instance_options.seed = options.seed;
  instance_options.track = options.track;
  kelp_host::Instance instance = load_instance(instance_options);
  // The IsMember check on --format lets only json and dimacs through, so the else branch is
  // dimacs.
  if (options.format == "json") {
    kelp_host::text::write_challenge_json(std::cout, instance);
  } else {
    kelp_host::text::write_dimacs(
        std::cout, instance,
        "kelp instance: seed " + kelp_host::text::format_seed_hex(instance.seed) + ", track " + options.track);
  }
  // A write error may show only once the buffer is out, so the flush has to come before the test
  // of the stream; a full disk then ends as a SystemFailure instead of success.
  std::cout.flush();
  if (!std::cout) {
    throw kelp_host::SystemFailure(std::string("cannot write the instance to standard output: ") +
                                   std::strerror(errno));
  }
  return kExitSuccess;
}

}  // namespace

void add_generate_command(CLI::App& app, int& status) {
  // The callback runs after this function has returned, so it shares ownership of the options.
  auto options = std::make_shared<GenerateCommandOptions>();
  CLI::App* command = app.add_subcommand("generate", "Write the instance that a seed and a track define");
  command->add_option("--seed", options->seed, "Seed: exactly 64 hex digits, byte 0 first")
      ->type_name("HEX")
      ->required();
  command->add_option("--track", options->track, "Track: variable_count=N,clauses_per_thousand_variables=D")
      ->type_name("TRACK")
      ->required();
  command
      ->add_option("--format", options->format,
                   "json: the Challenge text form {\"seed\",\"variable_count\",\"clauses\"}; dimacs: CNF for any SAT "
                   "solver, with the seed and track on a comment line")
      ->type_name("FORMAT")
      ->check(CLI::IsMember({"json", "dimacs"}))
      ->capture_default_str();
  command->callback([options, &status] { status = run_generate(*options); });
}

}  // namespace kelp_cli
