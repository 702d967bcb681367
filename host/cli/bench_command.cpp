/*
 * Registers the bench subcommand and turns its flags into one SweepRequest for run_sweep_command.
 * Flags for tracks, seeds, files, output and shard are bound straight to the request, while the
 * plugin options, the job count and the summary format are held apart and converted in the
 * callback, once parsing is over. With --check the callback tries the baseline and the comparison
 * flags before the sweep, so a mistake there costs no runs, and compares only after a sweep that
 * succeeded.
 */
#include <sched.h>
#include <unistd.h>

#include <iostream>
#include <memory>
#include <thread>

#include "host/cli/commands.h"
#include "host/cli/compare_options.h"
#include "host/cli/failures.h"
#include "host/cli/plugin_options.h"
#include "host/cli/summary_format.h"
#include "host/sweep/sweep_command.h"
#include "host/text/decimal.h"

namespace kelp_cli {

namespace {

// More workers than this is a mistyped number, not a machine.
constexpr uint64_t kMaxJobs = 1024;

// The cores this process may run on (taskset, cgroups' cpusets, Slurm's binding), not the machine's.
uint64_t default_jobs() {
  cpu_set_t set;
  // The call fails when the kernel's CPU mask is larger than cpu_set_t can hold; the count of
  // hardware threads below then stands in.
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
    return std::min<uint64_t>(static_cast<uint64_t>(CPU_COUNT(&set)), kMaxJobs);
  }
  // hardware_concurrency() may return 0 when the number is unknown; the lower bound of the clamp
  // makes that one job.
  return std::clamp<uint64_t>(std::thread::hardware_concurrency(), 1, kMaxJobs);
}

// Empty text, as when --jobs is not given, takes the default. A 0 is a valid decimal within the
// limit, so it needs the test of its own.
uint64_t parse_jobs(const std::string& text) {
  if (text.empty()) return default_jobs();
  uint64_t jobs = 0;
  if (!kelp_host::text::parse_decimal(text, kMaxJobs, &jobs) || jobs == 0) {
    throw BadInput("invalid --jobs '" + text + "': expected a whole number from 1 to " + std::to_string(kMaxJobs));
  }
  return jobs;
}

// Everything the flags write into, kept alive until the callback reads it. The job count stays
// text so that "not given" can be told from a number and a bad value gets the message of
// parse_jobs.
struct BenchCommandOptions {
  std::string check;
  CompareFlags compare;
  PluginOptions plugin;
  std::string jobs;
  SummaryFormatFlags summary;
  kelp_host::sweep::SweepRequest request;
};

// Which runs the sweep makes: seeds on tracks, or instance files; and which shard of them.
void add_sweep_options(CLI::App& command, kelp_host::sweep::SweepRequest& options) {
  // Without allow_extra_args(false) an option that collects a list goes on taking the words after
  // it, so a plugin path that follows a track would be read as another track. Each --track takes
  // one value, and repeating the flag adds to the list.
  command
      .add_option("--track", options.tracks,
                  "Track: variable_count=N,clauses_per_thousand_variables=D; give it again for more tracks, each "
                  "run on every seed")
      ->type_name("TRACK")
      ->allow_extra_args(false);
  command
      .add_option("--seeds", options.seeds,
                  "Seed indices A..B: from A up to B, B excluded. With --instances, each file runs once on every "
                  "seed index i, its seed replaced by i's (the seed the solver's generator reads); without it, "
                  "each file runs once with the seed it carries (a CNF file's is zero)")
      ->type_name("A..B");
  command
      .add_option("--instances", options.instances,
                  "Instead of seeds: DIMACS CNF or Challenge JSON files (perhaps .gz or .xz), or folders of them "
                  "(every .cnf, .dimacs, .json below, sorted by path)")
      ->type_name("PATH");
}

// How the runs are made and where their lines go.
void add_worker_options(CLI::App& command, BenchCommandOptions& options) {
  command
      .add_option("--jobs", options.jobs,
                  "Runs at once, 1 to " + std::to_string(kMaxJobs) + " (default: the cores this process may use)")
      ->type_name("N");
  command
      .add_option("--out", options.request.out,
                  "Write the JSON lines to this file. Each finished line goes to FILE.journal at once; at the end "
                  "the ordered lines replace FILE whole (a new file, synced, renamed)")
      ->type_name("FILE.jsonl");
  command.add_flag("--resume", options.request.resume,
                   "Continue the sweep of --out from its journal (or FILE itself), running only the runs it lacks; "
                   "refused when those lines were made with other options. Without either file, a first run");
  // capture_default_str() puts the value the field holds at this moment into the help, so the
  // request's default must be in place before this runs. By the rule in the help, 1/3 over the
  // seeds 0..10 runs 1, 4 and 7.
  command
      .add_option("--shard", options.request.shard,
                  "K/N: run only the seed indices (or the runs of files, numbered file by file) i with i mod N = K, to "
                  "spread one sweep over N "
                  "machines; the shards' lines together are the unsharded run's")
      ->type_name("K/N")
      ->capture_default_str();
  command.add_flag("--fresh-worker-per-run", options.request.fresh_worker_per_run,
                   "Make each call in a worker process of its own, forked from the loaded plugin. By default each "
                   "job's worker makes call after call, and before each one puts the five exported globals back as "
                   "they were after loading (the budget as --fuel asks), so the lines are the same for a plugin that "
                   "keeps no other state between calls; a call that ends its worker (out of fuel, a crash, "
                   "--timeout) is judged from that end and a new worker takes the next run. This flag isolates "
                   "every run, at the cost of a fork per run");
}

}  // namespace

void add_bench_command(CLI::App& app, int& status) {
  // CLI11 keeps references to these fields and writes to them while parsing, after this function
  // has returned. The callback's copy of the pointer keeps them alive as long as the command;
  // status is held by reference, so the caller's variable must outlive the parse.
  auto options = std::make_shared<BenchCommandOptions>();
  CLI::App* command = app.add_subcommand(
      "bench",
      "Run the plugin on every seed index of a range on one or more tracks (seed i: i as 64-bit little-endian in bytes "
      "0-7, zeros after), or on instance files, several runs at once. One JSON line per run (the fields of `run "
      "--json`, after seed_index and track, or instance_index, instance and, with --seeds, seed_index), in sweep "
      "order, on standard output or in "
      "--out; progress and the closing summary on standard error (the summary goes to standard output when --out is "
      "given). Exit status 0 when every run was carried out, 1 when the sweep broke off, 2 bad input, 130/143 when "
      "SIGINT/SIGTERM stopped it (the finished lines are kept)");
  add_plugin_options(*command, options->plugin);
  add_sweep_options(*command, options->request);
  add_worker_options(*command, *options);
  add_summary_format_flags(*command, options->summary);
  command
      ->add_option("--check", options->check,
                   "Then compare the sweep (its --out) with BASE, as `kelp compare BASE FILE` does; exit status 1 "
                   "when it fails (--tolerance, --fail-on, --worst as there)")
      ->type_name("BASE");
  add_compare_flags(*command, options->compare);
  command->callback([options, command, &status] {
    // The comparison reads the sweep back from its file, and lines sent to standard output leave
    // none to read.
    if (!options->check.empty() && options->request.out.empty()) {
      throw BadInput("--check needs --out FILE: the sweep compared with BASE is FILE");
    }
    // Called for its exceptions alone: a bad flag or baseline ends the command here, before the
    // first run.
    if (!options->check.empty()) prepare_check(options->check, options->compare);
    // Set from the parser's count, which tells a flag given with an empty value from one not given
    // at all. It has to precede call_options(), which is handed this struct.
    options->plugin.hyperparameters_given = command->count("--hyperparameters") > 0;
    options->request.call = call_options(options->plugin);
    options->request.jobs = parse_jobs(options->jobs);
    options->request.summary_format = options->summary.format();
    status = kelp_host::sweep::run_sweep_command(options->request, std::cout, std::cerr);
    // A sweep that broke off or was stopped keeps its own exit status and is not compared.
    // check_sweep() returns only on success and reports a failed comparison by throwing NotSolved,
    // so this assignment never stores a failure.
    if (status == kExitSuccess && !options->check.empty()) {
      status = check_sweep(options->check, options->request.out, options->compare);
    }
  });
}

}  // namespace kelp_cli
