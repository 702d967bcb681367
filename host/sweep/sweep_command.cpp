/*
 * Runs a whole sweep from a parsed request: it builds the plan, describes the sweep by hashes and
 * options, picks where the lines go, runs the bench and prints the summary. Lines go either to a
 * journal file, which is committed at the end, or in order to the output stream. One summary
 * gathers the figures in both cases, including those of lines a journal reads back. Bad options
 * surface as BadInput, and a stop signal ends each stage with 128 plus its number as the exit
 * status.
 */
#include "host/sweep/sweep_command.h"

#include <unistd.h>
#include <algorithm>

#include <cctype>
#include <exception>
#include <iostream>
#include <memory>
#include <sstream>
#include <string_view>
#include <system_error>
#include <thread>

#include "host/call/plugin_call.h"
#include "host/failure.h"
#include "host/instances/instance_set.h"
#include "host/sweep/bench.h"
#include "host/sweep/file_digest.h"
#include "host/sweep/ordered_output.h"
#include "host/sweep/stop_signals.h"
#include "host/sweep/sweep_journal.h"
#include "host/text/decimal.h"
#include "host/text/track_text.h"

namespace kelp_host::sweep {

namespace {

struct SeedRange {
  uint64_t first = 0;
  uint64_t last = 0;
};

// The end is excluded, so "0..100" stands for 100 seeds. Equal ends pass this check.
SeedRange parse_seeds(const std::string& text) {
  SeedRange range;
  size_t dots = text.find("..");
  if (dots == std::string::npos || !text::parse_decimal(text.substr(0, dots), UINT64_MAX, &range.first) ||
      !text::parse_decimal(text.substr(dots + 2), UINT64_MAX, &range.last) || range.first > range.last) {
    throw BadInput("invalid --seeds '" + text + "': expected A..B, two decimal seed indices with A <= B (B excluded)");
  }
  return range;
}

// Shards count from 0: "3/4" is the last of four and "4/4" is refused.
void parse_shard(const std::string& text, uint64_t* index, uint64_t* count) {
  size_t slash = text.find('/');
  if (slash == std::string::npos || !text::parse_decimal(text.substr(0, slash), UINT64_MAX, index) ||
      !text::parse_decimal(text.substr(slash + 1), UINT64_MAX, count) || *count == 0 || *index >= *count) {
    throw BadInput("invalid --shard '" + text + "': expected K/N with 0 <= K < N");
  }
}

std::unique_ptr<SweepPlan> make_plan(const SweepRequest& request) {
  uint64_t shard_index = 0;
  uint64_t shard_count = 1;
  // Parsed for every kind of sweep. A text without a slash is refused, so a request for the whole
  // sweep has to say "0/1".
  parse_shard(request.shard, &shard_index, &shard_count);
  if (!request.instances.empty()) {
    if (!request.tracks.empty()) {
      throw BadInput("--instances does not go with --track: a sweep is over files or over generated instances");
    }
    std::vector<std::string> files;
    try {
      files = instances::list_instance_files(request.instances);
    } catch (const instances::InstanceSetError& error) {
      throw BadInput(std::string("--instances ") + error.what());
    }
    // Every line names its sweep by the files' contents, so each file is read once here.
    std::vector<instances::FileIdentity> identities;
    // The identities are gathered in the order of the files, so both lists share their indices
    // when they go to the plan.
    try {
      for (const std::string& file : files) identities.push_back(instances::instance_file_identity(file));
    } catch (const instances::InstanceSetError& error) {
      throw BadInput(error.what());  // it names the file
    }
    if (request.seeds.empty()) {
      return std::make_unique<SweepPlan>(std::move(files), std::move(identities), shard_index, shard_count);
    }
    SeedRange seeds = parse_seeds(request.seeds);
    try {
      return std::make_unique<SweepPlan>(std::move(files), std::move(identities), seeds.first, seeds.last, shard_index,
                                         shard_count);
    } catch (const std::invalid_argument& error) {
      throw BadInput("--seeds " + request.seeds + ": " + error.what());
    }
  }
  if (request.tracks.empty() || request.seeds.empty()) {
    throw BadInput("expected --track TRACK and --seeds A..B, or --instances PATH...");
  }
  std::vector<text::TrackValues> tracks;
  for (const std::string& track : request.tracks) tracks.push_back(text::parse_track(track));
  SeedRange seeds = parse_seeds(request.seeds);
  // The plan's constructor reports a range it cannot take as std::invalid_argument; it is turned
  // into BadInput here, with the option as the user wrote it.
  try {
    return std::make_unique<SweepPlan>(seeds.first, seeds.last, std::move(tracks), shard_index, shard_count);
  } catch (const std::invalid_argument& error) {
    throw BadInput("--seeds " + request.seeds + ": " + error.what());
  }
}

// A line "time limit: N s" (any case, leading blanks) in the plugin's help text declares the
// limit it holds its own search to; PAR-2 takes it when the sweep gives no --timeout.
std::optional<double> declared_time_limit(const std::string& help) {
  // A line that does not fit is skipped, not refused, so a later one can still declare the limit.
  // From "  Time limit: 30 s\r" the lowered text loses the prefix, the trailing "\r", the "s" and
  // the blanks around the number, which leaves "30".
  for (size_t start = 0; start < help.size();) {
    size_t end = help.find('\n', start);
    if (end == std::string::npos) end = help.size();
    std::string line = help.substr(start, end - start);
    start = end + 1;
    size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos) continue;
    std::string lower;
    // std::tolower is undefined for negative values, which a plain char may hold for bytes beyond
    // ASCII.
    for (char c : line.substr(at)) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    constexpr std::string_view kPrefix = "time limit:";
    if (lower.rfind(kPrefix, 0) != 0) continue;
    std::string rest = lower.substr(kPrefix.size());
    while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\r' || rest.back() == '\t')) rest.pop_back();
    if (rest.size() < 2 || rest.back() != 's') continue;
    rest.pop_back();
    size_t first = rest.find_first_not_of(' ');
    size_t last = rest.find_last_not_of(' ');
    if (first == std::string::npos) continue;
    double seconds = 0;
    try {
      seconds = text::parse_seconds_option("time limit", rest.substr(first, last - first + 1), 1e9);
    } catch (const std::exception&) {
      continue;
    }
    // A limit of 0 declares nothing, and the search goes on.
    if (seconds > 0) return seconds;
  }
  return std::nullopt;
}

// Every line names its whole sweep, with what makes its runs what they are, so that a resumed
// sweep can tell lines made with other options.
// A stop signal (a byte on `stop_fd`) ends the plugin's help at once; `help` gets its record,
// which the sweep's own check reads again.
nlohmann::ordered_json describe(const SweepRequest& request, const SweepPlan& plan, int stop_fd,
                                call::CallRecord& help) {
  const call::CallOptions& call = request.call;
  SweepDescription sweep;
  sweep.plugin = call.plugin_path;
  try {
    // Hashed before the plugin is called, so a file that cannot be read is reported without
    // starting it.
    sweep.plugin_sha256 = file_sha256_hex(call.plugin_path);
  } catch (const BadInput& error) {
    throw BadInput(std::string("cannot load plugin ") + error.what());
  }
  plan.describe(sweep);
  sweep.fuel = call.fuel ? std::to_string(*call.fuel) : "default";
  // The hash is enough to tell sweeps with different hyperparameters apart, without repeating
  // their text in every line.
  if (call.hyperparameters) sweep.hyperparameters_sha256 = sha256_hex(*call.hyperparameters);
  if (call.timeout_given && call.timeout_seconds > 0) sweep.timeout_seconds = call.timeout_seconds;
  // A plugin that does not load, or whose help fails, declares nothing; the sweep's own check says why.
  help = call::call_help(call.plugin_path, call.timeout_seconds, call.sandbox, stop_fd);
  // Only help that loaded and exited with status 0 is searched; text from a failed call could hold
  // a partial or misleading line.
  if (!help.load_error && help.child.exited && help.child.exit_status == 0) {
    sweep.plugin_time_limit_seconds = declared_time_limit(help.child.out);
  }
  return sweep_json(sweep);
}

// Empty without a journal or without lines in it, so callers can append it to any message.
std::string kept_note(const SweepJournal* journal) {
  if (journal == nullptr || journal->kept_count() == 0) return "";
  return "; " + std::to_string(journal->kept_count()) + " lines kept in " + journal->path() + " (--resume continues)";
}

void tell_interruption(std::ostream& err, const BenchEnd& end, const SweepJournal* journal) {
  err << "interrupted after " << end.done << " of " << end.total << " runs; ";
  if (end.done == 0) {
    err << "no line to keep\n";
  } else {
    err << end.done << " lines kept in " << (journal != nullptr ? journal->path() : "standard output") << "\n";
  }
}

}  // namespace

int run_sweep_command(const SweepRequest& request, std::ostream& out, std::ostream& err) {
  // Comes first, so that wrong options are refused before signals are caught or the plugin is
  // started.
  std::unique_ptr<SweepPlan> plan = make_plan(request);
  BenchOptions bench;
  bench.call = request.call;
  bench.jobs = request.jobs;
  bench.fresh_worker_per_run = request.fresh_worker_per_run;
  // From here on a signal stops the sweep in good order: the plugin's help, a resumed one's
  // reading back, the runs.
  StopSignals signals;
  call::CallRecord help;
  bench.sweep = describe(request, *plan, signals.fd().get(), help);
  // The bench gets a pointer to this local record, which therefore has to live until run_bench()
  // returns.
  bench.help_probe = &help;
  // A help call cut short may lack the declared time limit, so the sweep ends here, before its
  // description could reach a journal. SIGINT, number 2, gives 130, as shells report it.
  if (int signal = StopSignals::caught(); signal != 0) {
    tell_interruption(err, BenchEnd{0, plan->runs_in_shard(), signal}, nullptr);
    return 128 + signal;
  }
  // Declared before the journal, whose callback refers to it, so that it is destroyed after the
  // journal.
  BenchSummary summary;
  std::unique_ptr<SweepJournal> journal;
  std::unique_ptr<OrderedOutput> ordered;
  if (!request.out.empty()) {
    try {
      // Lines read back are added to the same summary that the new runs go into, so a resumed
      // sweep is summed up as a whole.
      journal = std::make_unique<SweepJournal>(request.out, request.resume, *plan, bench.sweep,
                                               [&summary](const nlohmann::ordered_json& line) { summary.add(line); });
    } catch (const ReadBackStopped& stopped) {
      err << stopped.what() << "\n";
      return 128 + stopped.signal();
    }
  } else if (request.resume) {
    throw BadInput("--resume needs --out FILE: the sweep to continue is FILE's");
  } else {
    ordered = std::make_unique<OrderedOutput>(out, *plan);
  }
  // Exactly one of the two pointers is set by now. The cast gives both branches a common type, as
  // the two classes are related only through LineSink.
  LineSink& sink = journal ? static_cast<LineSink&>(*journal) : *ordered;
  BenchProgress progress(err, isatty(STDERR_FILENO) != 0, plan->runs_in_shard(), sink.kept_count());
  BenchEnd end;
  try {
    end = run_bench(bench, *plan, sink, progress, summary, signals.fd().get());
  } catch (const BadInput& error) {
    // BadInput is caught on its own so that it keeps its type; other runtime errors become
    // SystemFailure. Both tell the user which lines survive.
    throw BadInput(error.what() + kept_note(journal.get()));
  } catch (const std::runtime_error& error) {
    throw SystemFailure(error.what() + kept_note(journal.get()));  // the sweep broke off
  }
  if (end.signal != 0) {
    // Finished lines may still wait for an earlier run that will now never finish, and would be
    // lost without this. A journal is left uncommitted on this path.
    if (ordered) ordered->flush_all();
    progress.close(summary);
    tell_interruption(err, end, journal.get());
    return 128 + end.signal;
  }
  if (journal) {
    // The summary is made while the lines are copied into place, and told once they are.
    std::ostringstream told;
    // An exception that left the thread's function would end the process, so it is stored and
    // thrown again after the join.
    std::exception_ptr failed;
    auto tell = [&] {
      try {
        summary.print(told, request.summary_format);
      } catch (...) {
        failed = std::current_exception();
      }
    };
    std::thread teller;
    try {
      teller = std::thread(tell);
    } catch (const std::system_error&) {
      // Without a thread the summary is made right here, before the commit; only the time saved is
      // lost.
      tell();
    }
    // The job count is held to 2..8: 1 job still passes 2, and 16 jobs pass 8.
    try {
      // The workers have ended: the CPUs they had copy the lines.
      journal->commit(std::clamp<uint64_t>(request.jobs, 2, 8));
    } catch (...) {
      // Destroying a joinable thread ends the process, and this one still uses `told` and
      // `summary`, so it is joined before the error goes on.
      if (teller.joinable()) teller.join();
      throw;
    }
    if (teller.joinable()) teller.join();
    // Thrown only after the commit, so a summary that fails does not keep the finished lines from
    // their place, and `out` gets no half-made text.
    if (failed) std::rethrow_exception(failed);
    out << told.str();
  } else {
    // Here the standard output carries the lines themselves, so the summary goes to the error
    // stream to keep them apart.
    summary.print(err, request.summary_format);
  }
  return 0;
}

}  // namespace kelp_host::sweep
