/*
 * Binds `--json` and `--csv` to the caller's flags, which must outlive the parsing; CLI11 refuses
 * the two together, so a successful parse sets at most one.
 */
#include "host/cli/summary_format.h"

namespace kelp_cli {

void add_summary_format_flags(CLI::App& command, SummaryFormatFlags& flags) {
  auto* json = command.add_flag("--json", flags.json, "Print the summary as one JSON object instead of the table");
  auto* csv = command.add_flag(
      "--csv", flags.csv, "Print the summary as CSV instead of the table: a row per outcome, then one for all runs");
  json->excludes(csv);
}

}  // namespace kelp_cli
