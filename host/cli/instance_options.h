// The instance options that every subcommand shares: --seed HEX --track TRACK (generated as
// `kelp generate` does), --challenge FILE (the Challenge JSON text) or --cnf FILE (DIMACS,
// with the seed of --seed or 32 zero bytes).
#pragma once

#include <string>

#include <CLI/CLI.hpp>

#include "host/instance.h"

namespace kelp_cli {

struct InstanceOptions {
  std::string seed;
  std::string track;
  std::string challenge;
  std::string cnf;
  bool unchecked = false;  // literals out of range are kept as read
};

void add_instance_options(CLI::App& command, InstanceOptions& options);

// Throws BadInput (conflicting or missing options, or any bad input, with its source named).
kelp_host::Instance load_instance(const InstanceOptions& options);

}  // namespace kelp_cli
