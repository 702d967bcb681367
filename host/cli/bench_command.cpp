#include <sched.h>
#include <unistd.h>

#include <iostream>
#include <memory>
#include <thread>

#include "host/cli/commands.h"
#include "host/cli/plugin_options.h"
#include "host/cli/summary_format.h"
#include "host/cli/usage_error.h"
#include "host/instances/instance_set.h"
#include "host/sweep/bench.h"
#include "host/sweep/file_digest.h"
#include "host/sweep/ordered_output.h"
#include "host/sweep/stop_signals.h"
#include "host/sweep/sweep_journal.h"
#include "host/text/decimal.h"
#include "host/text/text_error.h"
#include "host/text/track_text.h"

namespace kelp_cli {

using kelp_host::instances::InstanceSetError;
using kelp_host::instances::list_instance_files;
using kelp_host::sweep::BenchEnd;
using kelp_host::sweep::BenchFailure;
using kelp_host::sweep::BenchOptions;
using kelp_host::sweep::BenchProgress;
using kelp_host::sweep::BenchSummary;
using kelp_host::sweep::file_sha256_hex;
using kelp_host::sweep::JournalRefused;
using kelp_host::sweep::LineSink;
using kelp_host::sweep::OrderedOutput;
using kelp_host::sweep::sha256_hex;
using kelp_host::sweep::StopSignals;
using kelp_host::sweep::SweepJournal;
using kelp_host::sweep::SweepPlan;

namespace {

// More workers than this is a mistyped number, not a machine.
constexpr uint64_t kMaxJobs = 1024;

void parse_seeds(const std::string& text, uint64_t* first, uint64_t* last) {
  size_t dots = text.find("..");
  if (dots == std::string::npos || !kelp_host::text::parse_decimal(text.substr(0, dots), UINT64_MAX, first) ||
      !kelp_host::text::parse_decimal(text.substr(dots + 2), UINT64_MAX, last) || *first > *last) {
    throw UsageError("invalid --seeds '" + text +
                     "': expected A..B, two decimal seed indices with A <= B (B excluded)");
  }
}

void parse_shard(const std::string& text, uint64_t* index, uint64_t* count) {
  size_t slash = text.find('/');
  if (slash == std::string::npos || !kelp_host::text::parse_decimal(text.substr(0, slash), UINT64_MAX, index) ||
      !kelp_host::text::parse_decimal(text.substr(slash + 1), UINT64_MAX, count) || *count == 0 || *index >= *count) {
    throw UsageError("invalid --shard '" + text + "': expected K/N with 0 <= K < N");
  }
}

// The cores this process may run on (taskset, cgroups' cpusets, Slurm's binding), not the machine's.
uint64_t default_jobs() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
    return std::min<uint64_t>(static_cast<uint64_t>(CPU_COUNT(&set)), kMaxJobs);
  }
  return std::clamp<uint64_t>(std::thread::hardware_concurrency(), 1, kMaxJobs);
}

uint64_t parse_jobs(const std::string& text) {
  if (text.empty()) return default_jobs();
  uint64_t jobs = 0;
  if (!kelp_host::text::parse_decimal(text, kMaxJobs, &jobs) || jobs == 0) {
    throw UsageError("invalid --jobs '" + text + "': expected a whole number from 1 to " + std::to_string(kMaxJobs));
  }
  return jobs;
}

std::string kept_note(const kelp_host::sweep::SweepJournal* journal) {
  if (journal == nullptr || journal->kept_count() == 0) return "";
  return "; " + std::to_string(journal->kept_count()) + " lines kept in " + journal->path() + " (--resume continues)";
}

}  // namespace

void add_bench_command(CLI::App& app, int& status) {
  struct Options {
    PluginOptions plugin;
    std::vector<std::string> tracks;
    std::string seeds;
    std::vector<std::string> instances;
    std::string jobs;
    std::string out;
    bool resume = false;
    std::string shard = "0/1";
    bool fresh_worker_per_run = false;
    SummaryFormatFlags summary;
  };
  auto options = std::make_shared<Options>();
  CLI::App* command = app.add_subcommand(
      "bench",
      "Run the plugin on every seed index of a range on one or more tracks (seed i: i as 64-bit little-endian in bytes "
      "0-7, zeros after), or on instance files, several runs at once. One JSON line per run (the fields of `run "
      "--json`, after seed_index and track, or instance_index and instance), in sweep order, on standard output or in "
      "--out; progress and the closing summary on standard error (the summary goes to standard output when --out is "
      "given). Exit status 0 when every run was carried out, 1 when the sweep broke off, 2 bad input, 130/143 when "
      "SIGINT/SIGTERM stopped it (the finished lines are kept)");
  add_plugin_options(*command, options->plugin);
  command
      ->add_option("--track", options->tracks,
                   "Track: variable_count=N,clauses_per_thousand_variables=D; give it again for more tracks, each "
                   "run on every seed")
      ->type_name("TRACK")
      ->allow_extra_args(false);
  command->add_option("--seeds", options->seeds, "Seed indices A..B: from A up to B, B excluded")->type_name("A..B");
  command
      ->add_option("--instances", options->instances,
                   "Instead of seeds: DIMACS CNF or Challenge JSON files (perhaps .gz or .xz), or folders of them "
                   "(every .cnf, .dimacs, .json below, sorted by path)")
      ->type_name("PATH");
  command
      ->add_option("--jobs", options->jobs,
                   "Runs at once, 1 to " + std::to_string(kMaxJobs) + " (default: the cores this process may use)")
      ->type_name("N");
  command
      ->add_option("--out", options->out,
                   "Write the JSON lines to this file. Each finished line goes to FILE.journal at once; at the end "
                   "the ordered lines replace FILE whole (a new file, synced, renamed)")
      ->type_name("FILE.jsonl");
  command->add_flag("--resume", options->resume,
                    "Continue the sweep of --out from its journal (or FILE itself), running only the runs it lacks; "
                    "refused when those lines were made with other options. Without either file, a first run");
  command
      ->add_option("--shard", options->shard,
                   "K/N: run only the seed indices (or files) i with i mod N = K, to spread one sweep over N "
                   "machines; the shards' lines together are the unsharded run's")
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
    BenchOptions bench;
    bench.call = call_options(options->plugin);
    bench.jobs = parse_jobs(options->jobs);
    bench.fresh_worker_per_run = options->fresh_worker_per_run;
    uint64_t shard_index = 0;
    uint64_t shard_count = 1;
    parse_shard(options->shard, &shard_index, &shard_count);

    std::unique_ptr<SweepPlan> plan;
    if (!options->instances.empty()) {
      if (!options->tracks.empty() || !options->seeds.empty()) {
        throw UsageError("--instances does not go with --track and --seeds: a sweep is over files or over seeds");
      }
      try {
        plan = std::make_unique<SweepPlan>(list_instance_files(options->instances), shard_index, shard_count);
      } catch (const InstanceSetError& error) {
        throw UsageError(std::string("--instances ") + error.what());
      }
    } else {
      if (options->tracks.empty() || options->seeds.empty()) {
        throw UsageError("expected --track TRACK and --seeds A..B, or --instances PATH...");
      }
      std::vector<kelp_host::text::TrackValues> tracks;
      try {
        for (const std::string& track : options->tracks) tracks.push_back(kelp_host::text::parse_track(track));
      } catch (const kelp_host::text::TextError& error) {
        throw UsageError(error.what());
      }
      uint64_t first = 0;
      uint64_t last = 0;
      parse_seeds(options->seeds, &first, &last);
      try {
        plan = std::make_unique<SweepPlan>(first, last, std::move(tracks), shard_index, shard_count);
      } catch (const std::invalid_argument& error) {
        throw UsageError("--seeds " + options->seeds + ": " + error.what());
      }
    }

    // Every line names its whole sweep, with what makes its runs what they are, so that a
    // resumed sweep can tell lines made with other options.
    kelp_host::sweep::SweepDescription sweep;
    sweep.plugin = bench.call.plugin_path;
    try {
      sweep.plugin_sha256 = file_sha256_hex(bench.call.plugin_path);
    } catch (const std::runtime_error& error) {
      throw UsageError(std::string("cannot load plugin ") + error.what());
    }
    plan->describe(sweep);
    sweep.fuel = bench.call.fuel ? std::to_string(*bench.call.fuel) : "default";
    if (bench.call.hyperparameters) sweep.hyperparameters_sha256 = sha256_hex(*bench.call.hyperparameters);
    if (bench.call.timeout_given && bench.call.timeout_seconds > 0) sweep.timeout_seconds = bench.call.timeout_seconds;
    bench.sweep = kelp_host::sweep::sweep_json(sweep);

    // From here on a signal stops the sweep in good order, a resumed one's reading back too.
    StopSignals signals;
    BenchSummary summary;
    std::unique_ptr<SweepJournal> journal;
    std::unique_ptr<OrderedOutput> ordered;
    if (!options->out.empty()) {
      try {
        journal = std::make_unique<SweepJournal>(options->out, options->resume, *plan, bench.sweep,
                                                 [&summary](const nlohmann::ordered_json& line) { summary.add(line); });
      } catch (const JournalRefused& error) {
        throw UsageError(error.what());
      } catch (const kelp_host::sweep::ReadBackStopped& stopped) {
        std::cerr << stopped.what() << "\n";
        status = 128 + stopped.signal();
        return;
      }
    } else if (options->resume) {
      throw UsageError("--resume needs --out FILE: the sweep to continue is FILE's");
    } else {
      ordered = std::make_unique<OrderedOutput>(std::cout, *plan);
    }
    LineSink& sink = journal ? static_cast<LineSink&>(*journal) : *ordered;
    BenchProgress progress(std::cerr, isatty(STDERR_FILENO) != 0, plan->runs_in_shard(), sink.kept_count());
    BenchEnd end;
    try {
      end = run_bench(bench, *plan, sink, progress, summary, signals.fd().get());
    } catch (const BenchFailure& error) {
      throw BenchFailure(error.what() + kept_note(journal.get()));  // exit status 1: the sweep broke off
    } catch (const std::runtime_error& error) {
      throw UsageError(error.what() + kept_note(journal.get()));
    }
    if (end.signal != 0) {
      if (ordered) ordered->flush_all();
      progress.close(summary);
      std::cerr << "interrupted after " << end.done << " of " << end.total << " runs; ";
      if (end.done == 0) {
        std::cerr << "no line to keep\n";
      } else {
        std::cerr << end.done << " lines kept in " << (journal ? journal->path() : "standard output") << "\n";
      }
      status = 128 + end.signal;
      return;
    }
    if (journal) {
      journal->commit();
      summary.print(std::cout, options->summary.format());
    } else {
      summary.print(std::cerr, options->summary.format());
    }
    status = kExitSuccess;
  });
}

}  // namespace kelp_cli
