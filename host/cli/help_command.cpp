/*
 * Prints kelp's own help, wrapped to the terminal, or the help text a plugin gives through
 * call_help. The plugin's output is passed on before its outcome is judged, so what it printed
 * ahead of a failure is still seen.
 */
#include <iostream>
#include <memory>

#include "host/call/plugin_call.h"
#include "host/cli/commands.h"
#include "host/cli/failures.h"
#include "host/cli/help_text.h"

namespace kelp_cli {

void add_help_command(CLI::App& app, int& status) {
  auto plugin = std::make_shared<std::string>();
  CLI::App* command = app.add_subcommand(
      "help",
      "Without PLUGIN, print this help; with it, print the plugin's help text (its `help` export, called in a "
      "worker). Exit status 0, 1 when the plugin's help does not end normally, 2 when it does not load");
  command->add_option("PLUGIN", *plugin, "Path of the solver plugin")->type_name("FILE");
  command->callback([plugin, &app, &status] {
    if (plugin->empty()) {
      // The help is built when the callback runs, after main has added every subcommand and the
      // examples, so it includes them all.
      std::cout << wrapped_help(app.get_formatter()->make_help(&app, "kelp", CLI::AppFormatMode::Normal),
                                terminal_width(), 30)
                << std::flush;
      status = kExitSuccess;
      return;
    }
    kelp_host::call::CallRecord record = kelp_host::call::call_help(*plugin);
    // Tested first: a plugin that does not load is bad input (status 2), not a help that failed
    // (status 1).
    if (record.load_error) throw BadInput(*record.load_error);
    std::cout << record.child.out << std::flush;
    std::cerr << record.child.err << std::flush;
    if (!record.child.exited || record.child.exit_status != 0) {
      std::cerr << "kelp: the plugin's help did not end normally\n";
      throw NotSolved("");
    }
    status = kExitSuccess;
  });
}

}  // namespace kelp_cli
