#include <iostream>
#include <memory>

#include "host/cli/atomic_file.h"
#include "host/cli/commands.h"
#include "host/cli/exit_status.h"
#include "host/cli/failures.h"
#include "host/cli/input_file.h"
#include "host/sweep/sweep_merge.h"
#include "host/text/text_error.h"

namespace kelp_cli {

namespace {

struct MergeCommandOptions {
  std::vector<std::string> files;
  std::string out;
};

// The merged lines, or, when the shards are not one whole sweep, nothing written and one line
// on standard error that says why (NotSolved).
int run_merge(const MergeCommandOptions& options) {
  std::vector<kelp_host::sweep::ShardText> shards;
  for (const std::string& file : options.files) {
    std::string text = read_input(file, "merge");
    if (size_t nul = text.find('\0'); nul != std::string::npos) {
      throw BadInput(kelp_host::text::escaped_text(file) + ": byte " + std::to_string(nul + 1) +
                     " is a NUL; a JSON line of `kelp bench` holds none");
    }
    shards.push_back({file, std::move(text)});
  }
  std::unique_ptr<AtomicFile> out;
  if (!options.out.empty()) out = std::make_unique<AtomicFile>(options.out);
  kelp_host::sweep::MergedSweep merged = kelp_host::sweep::merge_shards(shards);
  if (!merged.problems.empty()) {
    std::string problems;
    for (const std::string& problem : merged.problems) problems += (problems.empty() ? "" : "; ") + problem;
    std::cerr << "kelp: error: the shards are not one whole sweep: " << kelp_host::text::escaped(problems)
              << "; nothing merged\n";
    throw NotSolved("");
  }
  if (out) {
    out->commit(merged.lines);
  } else {
    std::cout << merged.lines << std::flush;
  }
  return kExitSuccess;
}

}  // namespace

void add_merge_command(CLI::App& app, int& status) {
  auto options = std::make_shared<MergeCommandOptions>();
  CLI::App* command = app.add_subcommand(
      "merge",
      "Write the one sweep file of `kelp bench` from the files of its shards (--shard K/N), its lines in sweep order "
      "as the unsharded run writes them, after checking that together they are one whole sweep, as `summarize` "
      "checks: every line names the same sweep, none is there twice, none is missing. Exit status 0, 1 when they are "
      "not one whole sweep (one line on standard error; nothing is written), 2 bad input");
  command->add_option("SHARDS", options->files, "JSON lines files of `kelp bench` ('-' = standard input)")
      ->type_name("FILE")
      ->required();
  command
      ->add_option("-o,--out", options->out,
                   "The file to write (replaced whole or not at all; default: standard "
                   "output)")
      ->type_name("FILE.jsonl");
  command->callback([options, &status] { status = run_merge(*options); });
}

}  // namespace kelp_cli
