// The options of a plugin call shared by `run` and `bench`: the fuel budget, the
// hyperparameter text, the runner's time limit and the sandbox.
#pragma once

#include <string>

#include <CLI/CLI.hpp>

#include "host/call/plugin_call.h"

namespace kelp_cli {

struct PluginOptions {
  std::string plugin;
  std::string fuel;
  std::string hyperparameters;
  std::string hyperparameters_file;
  std::string timeout;
  std::string refutation_timeout;
  std::string sandbox;
  bool hyperparameters_given = false;
};

void add_plugin_options(CLI::App& command, PluginOptions& options);

// Throws BadInput for a bad budget or an unreadable file. The hyperparameter text is
// handed over as it stands: judging it is the plugin's part.
kelp_host::call::CallOptions call_options(const PluginOptions& options);

}  // namespace kelp_cli
