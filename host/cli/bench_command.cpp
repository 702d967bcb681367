#include <unistd.h>

#include <iostream>
#include <memory>
#include <thread>

#include "host/cli/atomic_file.h"
#include "host/cli/commands.h"
#include "host/cli/plugin_options.h"
#include "host/cli/summary_format.h"
#include "host/cli/usage_error.h"
#include "host/run/bench.h"
#include "host/text/decimal.h"
#include "host/text/text_error.h"
#include "host/text/track_text.h"

namespace kelp_cli {

namespace {

void parse_seeds(const std::string& text, uint64_t* first, uint64_t* last) {
  size_t dots = text.find("..");
  if (dots == std::string::npos || !kelp_host::text::parse_decimal(text.substr(0, dots), UINT64_MAX, first) ||
      !kelp_host::text::parse_decimal(text.substr(dots + 2), UINT64_MAX, last) || *first > *last) {
    throw UsageError("invalid --seeds '" + text + "': expected A..B, two decimal seed indices with A <= B (B excluded)");
  }
}

void parse_shard(const std::string& text, uint64_t* index, uint64_t* count) {
  size_t slash = text.find('/');
  if (slash == std::string::npos || !kelp_host::text::parse_decimal(text.substr(0, slash), UINT64_MAX, index) ||
      !kelp_host::text::parse_decimal(text.substr(slash + 1), UINT64_MAX, count) || *count == 0 || *index >= *count) {
    throw UsageError("invalid --shard '" + text + "': expected K/N with 0 <= K < N");
  }
}

}  // namespace

void add_bench_command(CLI::App& app, int& status) {
  struct Options {
    PluginOptions plugin;
    std::string track;
    std::string seeds;
    uint64_t jobs = 0;
    std::string out;
    std::string shard = "0/1";
    bool fresh_worker_per_run = false;
    SummaryFormatFlags summary;
  };
  auto options = std::make_shared<Options>();
  CLI::App* command = app.add_subcommand(
      "bench",
      "Run the plugin on every seed index of a range (seed i: i as 64-bit little-endian in bytes 0-7, zeros after), "
      "several runs at once. One JSON line per run (the fields of `run --json`, seed_index first), ordered by seed "
      "index, on standard output or in --out; progress and the closing summary on standard error (the summary goes "
      "to standard output when --out is given). Exit status 0 when every run was carried out, 1 when the sweep broke "
      "off, 2 bad input");
  add_plugin_options(*command, options->plugin);
  command->add_option("--track", options->track, "Track: variable_count=N,clauses_per_thousand_variables=D")
      ->type_name("TRACK")->required();
  command->add_option("--seeds", options->seeds, "Seed indices A..B: from A up to B, B excluded")
      ->type_name("A..B")->required();
  command->add_option("--jobs", options->jobs, "Runs at once (default: the number of cores)")
      ->type_name("N");
  command->add_option("--out", options->out,
                      "Write the JSON lines to this file (through a temporary name and a rename, so it is never "
                      "half-written)")
      ->type_name("FILE.jsonl");
  command->add_option("--shard", options->shard,
                      "K/N: run only the indices i with i mod N = K, to spread one sweep over N machines; the shards' "
                      "lines together are the unsharded run's")
      ->type_name("K/N")
      ->capture_default_str();
  command->add_flag("--fresh-worker-per-run", options->fresh_worker_per_run,
                    "Make each call in a worker process of its own, forked from the loaded plugin. By default each "
                    "job's worker makes call after call, and before each one puts the five exported globals back as "
                    "they were after loading (the budget as --fuel asks), so the lines are the same for a plugin that "
                    "keeps no other state between calls; a call that ends its worker (out of fuel, a crash, "
                    "--timeout) is judged from that end and a new worker takes the next run. This flag isolates "
                    "every run, at the cost of a fork per run");
  add_summary_format_flags(*command, options->summary);
  command->callback([options, command, &status] {
    options->plugin.hyperparameters_given = command->count("--hyperparameters") > 0;
    kelp_host::run::BenchOptions bench;
    bench.call = call_options(options->plugin);
    try {
      bench.track = kelp_host::text::parse_track(options->track);
    } catch (const kelp_host::text::TextError& error) {
      throw UsageError(error.what());
    }
    parse_seeds(options->seeds, &bench.first, &bench.last);
    parse_shard(options->shard, &bench.shard_index, &bench.shard_count);
    bench.fresh_worker_per_run = options->fresh_worker_per_run;
    bench.jobs = options->jobs != 0 ? options->jobs : std::max(1U, std::thread::hardware_concurrency());
    std::unique_ptr<AtomicFile> out;
    if (!options->out.empty()) out = std::make_unique<AtomicFile>(options->out);
    kelp_host::run::BenchSummary summary;
    std::string lines;
    try {
      lines = kelp_host::run::run_bench(bench, std::cerr, isatty(STDERR_FILENO) != 0, summary);
    } catch (const kelp_host::run::BenchFailure&) {
      throw;  // exit status 1: the sweep broke off
    } catch (const std::runtime_error& error) {
      throw UsageError(error.what());
    }
    if (options->out.empty()) {
      std::cout << lines << std::flush;
      summary.print(std::cerr, options->summary.format());
    } else {
      out->commit(lines);
      summary.print(std::cout, options->summary.format());
    }
    status = kExitSuccess;
  });
}

}  // namespace kelp_cli
