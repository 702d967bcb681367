#include <sys/resource.h>

#include <algorithm>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>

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

// A merge reads every shard at once; a Slurm array's shards may pass the soft limit of files.
void allow_open_files(size_t shards) {
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur >= shards + 64) return;
  files.rlim_cur = files.rlim_max == RLIM_INFINITY ? shards + 64 : std::min<rlim_t>(files.rlim_max, shards + 64);
  setrlimit(RLIMIT_NOFILE, &files);  // past the hard limit, opening a shard says so
}

// The merged lines, or, when the shards are not one whole sweep, nothing written and one line
// on standard error that says why (NotSolved).
int run_merge(const MergeCommandOptions& options) {
  allow_open_files(options.files.size());
  std::vector<kelp_host::sweep::ShardSource> shards;
  for (const std::string& file : options.files) {
    if (file != "-") {
      shards.push_back({file, [file] { return open_input_lines(file, "merge"); }});
      continue;
    }
    // Standard input is read once, so it is held for the second reading.
    auto text = std::make_shared<const std::string>(read_input(file, "merge"));
    shards.push_back({file, [text, file] { return kelp_host::sweep::LineStream::of_text(*text, file); }});
  }
  std::unique_ptr<AtomicFile> out;
  if (!options.out.empty()) out = std::make_unique<AtomicFile>(options.out);
  std::string buffer;
  auto flush = [&] {
    if (out) {
      out->write(buffer);
    } else {
      std::cout << buffer;
    }
    buffer.clear();
  };
  kelp_host::sweep::MergedSweep merged = kelp_host::sweep::merge_shards(shards, [&](std::string_view line) {
    buffer.append(line);
    if (buffer.size() >= (size_t{1} << 20)) flush();
  });
  if (!merged.problems.empty()) {
    std::string problems;
    for (const std::string& problem : merged.problems) problems += (problems.empty() ? "" : "; ") + problem;
    std::cerr << "kelp: error: the shards are not one whole sweep: " << kelp_host::text::escaped(problems)
              << "; nothing merged\n";
    throw NotSolved("");
  }
  flush();
  if (out) {
    out->commit();
  } else {
    std::cout << std::flush;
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
