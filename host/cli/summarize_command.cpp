#include <iostream>
#include <memory>
#include <sstream>

#include "host/cli/commands.h"
#include "host/cli/input_file.h"
#include "host/cli/usage_error.h"
#include "host/run/bench_summary.h"

namespace kelp_cli {

void add_summarize_command(CLI::App& app, int& status) {
  auto files = std::make_shared<std::vector<std::string>>();
  CLI::App* command = app.add_subcommand(
      "summarize", "Print the closing table of `kelp bench` for JSON lines it wrote, e.g. the merged lines of several shards");
  command->add_option("FILES", *files, "JSON lines files of `kelp bench` ('-' = standard input)")
      ->type_name("FILE")->required();
  command->callback([files, &status] {
    kelp_host::run::BenchSummary summary;
    for (const std::string& file : *files) {
      std::istringstream lines(read_input(file, "summarize"));
      uint64_t number = 0;
      for (std::string line; std::getline(lines, line);) {
        ++number;
        if (line.empty()) continue;
        auto parsed = nlohmann::ordered_json::parse(line, nullptr, false);
        if (parsed.is_discarded() || !parsed.is_object() || !parsed.contains("outcome") || !parsed["outcome"].is_string()) {
          throw UsageError(file + ": line " + std::to_string(number) + ": expected a JSON line of `kelp bench`");
        }
        summary.add(parsed);
      }
    }
    summary.print(std::cout);
    status = kExitSuccess;
  });
}

}  // namespace kelp_cli
