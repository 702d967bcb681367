#include "host/sweep/bench.h"

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <map>
#include <optional>
#include <stdexcept>
#include <vector>

#include "host/call/run_report.h"
#include "host/failure.h"
#include "host/instances/instance_set.h"
#include "host/process/child_process.h"
#include "host/process/drain.h"
#include "host/process/fd_io.h"
#include "host/process/isolation.h"
#include "host/process/system_calls.h"
#include "host/results/fields.h"
#include "host/sandbox/load_isolation.h"
#include "host/sweep/stop_signals.h"
#include "host/text/bounded_json.h"

namespace kelp_host::sweep {

namespace {

// The answer for one run: its JSON line, after a shorter line with only what the runner
// reads of it (the summary's fields, or "fatal" when the run could not be carried out at
// all), so that the runner, one process for every worker, never parses a whole line.
std::string run_answer(const BenchOptions& options, const SweepPlan& plan, const call::CallOptions& call,
                       call::CallWorker* worker, uint64_t place) {
  nlohmann::ordered_json line = plan.head(place);
  nlohmann::ordered_json figures = nlohmann::ordered_json::object();
  try {
    Instance instance = plan.instance(place);
    call::RunReport report = run_plugin(call, instance, worker);
    nlohmann::ordered_json fields = report_json(instance, report);
    for (auto& [key, value] : fields.items()) line[key] = std::move(value);
    line[results::field::kSweep] = options.sweep;
    for (const std::string& key : BenchSummary::fields()) {
      if (line.contains(key)) figures[key] = line[key];
    }
  } catch (const instances::InstanceSetError& error) {
    figures["fatal"] = error.what();  // it names the file
    figures["bad_input"] = true;
  } catch (const std::exception& error) {
    figures["fatal"] = plan.label(place) + ": " + error.what();
    figures["bad_input"] = dynamic_cast<const BadInput*>(&error) != nullptr;
  }
  auto dump = [](const nlohmann::ordered_json& j) {
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  };
  return dump(figures) + dump(line);
}

// A worker process: takes places in the sweep from `commands`, answers each (run_answer) on
// `results`, ends at the end of `commands`. Forked before any run, from a process with one
// thread. It loads the plugin once (never calling it here) and forks the processes that make
// the calls from that untouched copy: one that makes call after call, and a new one whenever
// a call ends it, or one per run when each run is to have a process of its own.
[[noreturn]] void serve(const BenchOptions& options, const SweepPlan& plan, int commands, int results) {
  // Each line's Solution text is compressed with zlib, whose few hundred KB of state are
  // taken and released every run; glibc would hand that memory back to the system and fault
  // it in again each time, at a cost well above the call's on small tracks.
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
  // The plugin's load-time code runs here, contained as its calls are (the probe at the start
  // said what the kernel refused).
  sandbox::LoadIsolation isolation;
  if (options.call.sandbox) isolation = sandbox::enter_load_isolation(options.call.plugin_path, true, plan.files());
  std::unique_ptr<Plugin> plugin;
  try {
    plugin = Plugin::load(options.call.plugin_path);
  } catch (const std::exception&) {
    // Each run then loads it itself and reports why it cannot.
  }
  sandbox::end_load_time_processes(isolation);
  call::CallOptions call = options.call;
  call.preloaded = plugin.get();
  std::unique_ptr<call::CallWorker> worker;
  if (plugin && !options.fresh_worker_per_run) {
    try {
      worker = std::make_unique<call::CallWorker>(call);
    } catch (const std::exception&) {
      // Then every run has a process of its own, which judges the same.
    }
  }
  uint64_t place = 0;
  while (process::read_exactly(commands, &place, sizeof place)) {
    std::string answer = run_answer(options, plan, call, worker.get(), place);
    if (!process::write_all(results, answer.data(), answer.size())) _exit(1);
  }
  worker.reset();
  _exit(0);
}

struct Worker {
  pid_t pid = -1;
  process::UniqueFd commands;  // the runner writes places in the sweep here
  process::UniqueFd results;   // and reads lines here
  std::string buffer;
  size_t first_end = std::string::npos;  // of the answer's first line in `buffer`, once found
  size_t searched = 0;                   // bytes of `buffer` searched for line ends
  bool busy = false;
  uint64_t place = 0;
};

class WorkerPool {
 public:
  WorkerPool(const BenchOptions& options, const SweepPlan& plan, uint64_t count) {
    try {
      for (uint64_t k = 0; k < count; ++k) spawn(options, plan);
    } catch (...) {
      shut_down();
      throw;
    }
  }
  ~WorkerPool() { shut_down(); }
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  std::vector<Worker>& workers() { return workers_; }

 private:
  // The end of its commands ends each idle worker; one amid a run (the sweep stopped or broke
  // off) is killed, and with it its call (end_with_parent); then each is waited for.
  void shut_down() {
    for (Worker& w : workers_) {
      if (w.busy) kill(w.pid, SIGKILL);
      w.commands.reset();
      w.results.reset();
    }
    for (Worker& w : workers_) {
      process::ChildResult ended;
      process::wait_for_child(w.pid, ended);
    }
    // Calls that a worker left running when it ended come here (this process is their
    // subreaper): they end with the sweep.
    process::kill_strays();
    workers_.clear();
  }

  void spawn(const BenchOptions& options, const SweepPlan& plan) {
    std::optional<process::Channel> commands = process::open_pipe();
    std::optional<process::Channel> results = commands ? process::open_pipe() : std::nullopt;
    if (!results) throw SystemFailure(std::string("cannot create a pipe for a bench worker: ") + std::strerror(errno));
    pid_t parent = getpid();
    pid_t pid = process::fork_process();
    if (pid < 0) throw SystemFailure(std::string("cannot fork a bench worker: ") + std::strerror(errno));
    if (pid == 0) {
      process::end_with_parent(parent);
      // The other workers' ends must not stay open here, or they would never see their end.
      for (Worker& w : workers_) {
        w.commands.reset();
        w.results.reset();
      }
      commands->write_end.reset();
      results->read_end.reset();
      // Nor anything else of the runner's (the --out file among them): the plugin is loaded here.
      int command_fd = commands->read_end.get();
      int result_fd = results->write_end.get();
      process::keep_only_descriptors({&command_fd, &result_fd});
      serve(options, plan, command_fd, result_fd);
    }
    Worker worker;
    worker.pid = pid;
    worker.commands = std::move(commands->write_end);
    worker.results = std::move(results->read_end);
    workers_.push_back(std::move(worker));
  }
  std::vector<Worker> workers_;
};

// Fails early, with one clear message, for what would fail every run alike.
// A stop signal meanwhile ends the probe at once and returns false.
bool check_sweep(const BenchOptions& options, const SweepPlan& plan, uint64_t place, int stop_fd) {
  call::CallRecord probe =
      options.help_probe != nullptr
          ? *options.help_probe
          : call::call_help(options.call.plugin_path, options.call.timeout_seconds, options.call.sandbox, stop_fd);
  if (StopSignals::caught() != 0) return false;
  if (probe.load_error) throw BadInput(*probe.load_error);
  // Load-time code that writes to the worker's channels would write into every job's answers.
  if (probe.corrupted) {
    throw BadInput("cannot load plugin " + options.call.plugin_path +
                   ": its loading wrote to the worker's result channel (" + *probe.corrupted + ")");
  }
  try {
    (void)plan.instance(place);
  } catch (const instances::InstanceSetError&) {
    throw;
  } catch (const std::exception& error) {
    throw BadInput(plan.label(place) + ": " + error.what());
  }
  return true;
}

bool readable(int fd) {
  if (fd < 0) return false;
  pollfd poll_fd{fd, POLLIN, 0};
  return poll(&poll_fd, 1, 0) > 0;
}

// Four times a second, for a terminal's progress bar; an invalid descriptor when none can be had.
process::UniqueFd progress_timer() {
  process::UniqueFd timer(timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK));
  itimerspec every{{0, 250'000'000}, {0, 250'000'000}};
  if (timer && timerfd_settime(timer.get(), 0, &every, nullptr) != 0) timer.reset();
  return timer;
}

}  // namespace

BenchEnd run_bench(const BenchOptions& options, const SweepPlan& plan, LineSink& sink, BenchProgress& progress,
                   BenchSummary& summary, int stop_fd) {
  BenchEnd end;
  end.total = plan.runs_in_shard();
  end.done = sink.kept_count();
  // The places still to run, walked lazily past the kept ones.
  std::optional<uint64_t> next = plan.first_place();
  auto advance = [&] {
    while (next && sink.kept(*next)) next = plan.next_place(*next);
  };
  advance();
  if (next && !check_sweep(options, plan, *next, stop_fd)) {
    end.signal = StopSignals::caught();
    return end;
  }
  progress.start(summary);
  if (!next) return end;

  uint64_t jobs = std::min<uint64_t>(std::max<uint64_t>(options.jobs, 1), end.total - end.done);
  WorkerPool pool(options, plan, jobs);
  // A worker that died must come back as an error, not as SIGPIPE ending the runner on its
  // next command; the workers are forked already and keep the default.
  struct sigaction ignore {};
  struct sigaction previous {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &previous);
  struct RestoreSigpipe {
    struct sigaction* saved;
    ~RestoreSigpipe() { sigaction(SIGPIPE, saved, nullptr); }
  } restore{&previous};
  auto give = [&](Worker& w) {
    if (!next) {
      w.commands.reset();
      return;
    }
    w.place = *next;
    next = plan.next_place(*next);
    advance();
    w.busy = true;
    if (!process::write_all(w.commands.get(), &w.place, sizeof w.place)) {
      throw BenchFailure("a bench worker stopped taking work");
    }
  };
  for (Worker& w : pool.workers()) give(w);

  // Each worker answers with two lines: the runner's figures, then the run's own line. Once a
  // stop is asked for, answers are not taken: a run that the same signal cut short would
  // otherwise count as crashed.
  int stopped_by = 0;
  auto stopping = [&] { return stopped_by != 0 || readable(stop_fd); };
  auto take = [&](Worker& w, const char* bytes, uint64_t size) {
    if (stopping()) return true;
    w.buffer.append(bytes, size);
    // Each byte is searched once: an answer arrives in many pieces.
    if (w.first_end == std::string::npos) {
      w.first_end = w.buffer.find('\n', w.searched);
      w.searched = w.first_end == std::string::npos ? w.buffer.size() : w.first_end + 1;
      if (w.first_end == std::string::npos) return false;
    }
    size_t line_end = w.buffer.find('\n', w.searched);
    w.searched = line_end == std::string::npos ? w.buffer.size() : line_end + 1;
    if (line_end == std::string::npos) return false;
    size_t first_end = w.first_end;
    auto figures = text::parse_bounded_json(std::string_view(w.buffer).substr(0, first_end));
    if (!figures.is_object()) throw BenchFailure("a bench worker sent what is not an answer");
    if (auto fatal = figures.find("fatal"); fatal != figures.end()) {
      std::string message = fatal->is_string() ? fatal->get<std::string>() : fatal->dump();
      if (figures.value("bad_input", false)) throw BadInput(message);
      throw SystemFailure(message);
    }
    // The line names its run first: an answer for another run (or none) is not this one's.
    std::string_view line = std::string_view(w.buffer).substr(first_end + 1, line_end - first_end);
    std::string head = plan.head(w.place).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    head.pop_back();  // its closing brace: the run's own fields follow
    if (!line.starts_with(head))
      throw BenchFailure("a bench worker answered for another run than " + plan.label(w.place));
    w.busy = false;
    summary.add(figures);
    sink.append(w.place, std::string(line));
    w.buffer.erase(0, line_end + 1);
    w.first_end = std::string::npos;
    w.searched = 0;
    ++end.done;
    progress.finished(end.done, summary);
    give(w);
    return end.done == end.total;
  };
  std::vector<process::DrainStream> streams;
  // The stop comes first, so that the round of reads that sees it takes no answer.
  process::UniqueFd stop(stop_fd >= 0 ? fcntl(stop_fd, F_DUPFD_CLOEXEC, 0) : -1);
  if (stop) {
    streams.push_back({&stop,
                       nullptr,
                       UINT64_MAX,
                       nullptr,
                       [&](const char* bytes, uint64_t) {
                         stopped_by = static_cast<unsigned char>(bytes[0]);
                         return true;
                       },
                       {}});
  }
  process::UniqueFd timer = progress.tty() ? progress_timer() : process::UniqueFd();
  if (timer) {
    streams.push_back({&timer,
                       nullptr,
                       UINT64_MAX,
                       nullptr,
                       [&](const char*, uint64_t) {
                         progress.tick(summary);
                         return false;
                       },
                       {}});
  }
  for (Worker& w : pool.workers()) {
    streams.push_back({&w.results, nullptr, UINT64_MAX, nullptr,
                       [&take, &w](const char* bytes, uint64_t size) { return take(w, bytes, size); },
                       [&w, &stopping, &plan] {
                         if (w.busy && !stopping()) {
                           throw BenchFailure("a bench worker ended during the run of " + plan.label(w.place));
                         }
                       }});
  }
  process::DrainEnd drained = process::drain(streams);
  if (drained == process::DrainEnd::kPollFailed) throw BenchFailure("poll failed while waiting for bench workers");
  if (end.done == end.total) return end;
  // A stop that came while the last round was read ended it through `stopping` before its
  // own stream was: take its signal now.
  if (stopped_by == 0 && readable(stop_fd)) {
    unsigned char byte = 0;
    if (read(stop_fd, &byte, 1) == 1) stopped_by = byte;
  }
  if (stopped_by != 0) {
    end.signal = stopped_by;
    return end;  // the pool kills the workers amid a run
  }
  throw BenchFailure("the bench workers ended before the sweep did");
}

}  // namespace kelp_host::sweep
