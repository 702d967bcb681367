#include <iostream>
#include <memory>

#include "host/cli/commands.h"
#include "host/cli/usage_error.h"
#include "host/run/plugin_call.h"

namespace kelp_cli {

void add_help_command(CLI::App& app, int& status) {
  auto plugin = std::make_shared<std::string>();
  CLI::App* command = app.add_subcommand("help", "Print the help text of a plugin (its `help` export, called in a worker)");
  command->add_option("PLUGIN", *plugin, "Path of the solver plugin")
      ->type_name("FILE")->required();
  command->callback([plugin, &status] {
    kelp_host::run::CallRecord record = kelp_host::run::call_help(*plugin);
    if (record.load_error) throw UsageError(*record.load_error);
    std::cout << record.child.out << std::flush;
    std::cerr << record.child.err << std::flush;
    status = record.child.exited && record.child.exit_status == 0 ? kExitSuccess : kExitFailure;
    if (status != kExitSuccess) std::cerr << "kelp: the plugin's help did not end normally\n";
  });
}

}  // namespace kelp_cli
