/*
 * Registers the audit subcommand: its callback audits the file, prints one line per finding, and
 * ends through an exception for a bad outcome or through status for a clean one.
 */
#include <iostream>
#include <memory>

#include "host/audit/plugin_audit.h"
#include "host/cli/commands.h"
#include "host/cli/failures.h"

namespace kelp_cli {

void add_audit_command(CLI::App& app, int& status) {
  // The callback runs after this function has returned, so it shares ownership of the path.
  auto path = std::make_shared<std::string>();
  CLI::App* command = app.add_subcommand(
      "audit",
      "Check a plugin before running it: it exports exactly the plugin ABI, imports no allocator of the C or C++ "
      "runtime, and every function with a return commits its fuel. One line per finding. Exit status: 0 clean, "
      "1 findings, 2 not a plugin (missing, or not an ELF shared object)");
  command->add_option("PLUGIN", *path, "Path of the solver plugin (a shared object)")->required()->type_name("FILE");
  command->callback([path, &status] {
    const kelp_host::audit::AuditReport report = kelp_host::audit::audit_plugin(*path);
    // Tested before the findings, since a file that is no plugin and has none listed would be
    // printed as clean.
    if (!report.is_plugin) throw BadInput(report.not_a_plugin);
    for (const std::string& finding : report.findings) std::cout << *path << ": " << finding << "\n";
    if (report.findings.empty()) {
      std::cout << *path << ": clean: exports and imports as the ABI requires; all " << report.returning_functions
                << " functions with a return commit\n";
    }
    if (!report.findings.empty()) throw NotSolved("");
    status = kExitSuccess;
  });
}

}  // namespace kelp_cli
