#include "host/run/bench.h"

#include <malloc.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <map>
#include <optional>
#include <stdexcept>
#include <vector>

#include "host/process/child_process.h"
#include "host/process/drain.h"
#include "host/process/fd_io.h"
#include "host/process/isolation.h"
#include "host/process/system_calls.h"
#include "host/run/generate.h"
#include "host/run/run_report.h"
#include "host/sweep/sweep_description.h"

namespace kelp_host::run {

Seed bench_seed(uint64_t index) {
  Seed seed{};
  for (int i = 0; i < 8; ++i) seed[i] = static_cast<uint8_t>(index >> (8 * i));
  return seed;
}

namespace {

// Each line names its whole sweep (not its shard), so that lines read back can be checked to
// form one whole sweep.
nlohmann::ordered_json sweep_of(const BenchOptions& options) {
  sweep::SweepDescription sweep;
  sweep.plugin = options.call.plugin_path;
  sweep.track = text::format_track(options.track);
  sweep.first = options.first;
  sweep.last = options.last;
  if (options.call.timeout_given && options.call.timeout_seconds > 0) sweep.timeout_seconds = options.call.timeout_seconds;
  return sweep::sweep_json(sweep);
}

// The answer for one seed index: its JSON line, after a shorter line with only what the
// runner reads of it (the summary's fields, or "fatal" when the run could not be carried out
// at all), so that the runner, one process for every worker, never parses a whole line.
std::string run_answer(const BenchOptions& options, const CallOptions& call, CallWorker* worker, uint64_t index) {
  nlohmann::ordered_json line;
  nlohmann::ordered_json figures = nlohmann::ordered_json::object();
  line["seed_index"] = index;
  try {
    Instance instance = generate_instance(bench_seed(index), options.track);
    RunReport report = run_plugin(call, instance, worker);
    nlohmann::ordered_json fields = report_json(instance, report);
    for (auto& [key, value] : fields.items()) line[key] = std::move(value);
    line["sweep"] = sweep_of(options);
    for (const std::string& key : BenchSummary::fields()) {
      if (line.contains(key)) figures[key] = line[key];
    }
  } catch (const std::exception& error) {
    figures["fatal"] = error.what();
  }
  auto dump = [](const nlohmann::ordered_json& j) {
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  };
  return dump(figures) + dump(line);
}

// A worker process: takes seed indices from `commands`, answers each (run_answer) on
// `results`, ends at the end of `commands`. Forked before any run, from a process with one
// thread. It loads the plugin once (never calling it here) and forks the processes that make
// the calls from that untouched copy: one that makes call after call, and a new one whenever
// a call ends it, or one per run when each run is to have a process of its own.
[[noreturn]] void serve(const BenchOptions& options, int commands, int results) {
  // Each line's Solution text is compressed with zlib, whose few hundred KB of state are
  // taken and released every run; glibc would hand that memory back to the system and fault
  // it in again each time, at a cost well above the call's on small tracks.
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
  std::unique_ptr<Plugin> plugin;
  try {
    plugin = Plugin::load(options.call.plugin_path);
  } catch (const std::exception&) {
    // Each run then loads it itself and reports why it cannot.
  }
  CallOptions call = options.call;
  call.preloaded = plugin.get();
  std::unique_ptr<CallWorker> worker;
  if (plugin && !options.fresh_worker_per_run) {
    try {
      worker = std::make_unique<CallWorker>(call);
    } catch (const std::exception&) {
      // Then every run has a process of its own, which judges the same.
    }
  }
  uint64_t index = 0;
  while (process::read_exactly(commands, &index, sizeof index)) {
    std::string answer = run_answer(options, call, worker.get(), index);
    if (!process::write_all(results, answer.data(), answer.size())) _exit(1);
  }
  worker.reset();
  _exit(0);
}

struct Worker {
  pid_t pid = -1;
  process::UniqueFd commands;  // the runner writes seed indices here
  process::UniqueFd results;   // and reads lines here
  std::string buffer;
  bool busy = false;
  uint64_t index = 0;
};

class Progress {
 public:
  Progress(std::ostream& out, bool tty, uint64_t total) : out_(out), tty_(tty), total_(total) {}
  void update(uint64_t done, const BenchSummary& summary) {
    uint64_t tenth = total_ == 0 ? 10 : done * 10 / total_;
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    // A plain line each tenth; a terminal's bar at most twenty times a second.
    if (done != total_ && done != 0 && (tty_ ? seconds - last_draw_ < 0.05 : tenth == last_tenth_)) return;
    last_tenth_ = tenth;
    last_draw_ = seconds;
    char line[240];
    std::string bar;
    if (tty_) {
      constexpr uint64_t kWidth = 30;
      uint64_t filled = total_ == 0 ? kWidth : done * kWidth / total_;
      bar = "[" + std::string(filled, '#') + std::string(kWidth - filled, '.') + "] ";
    }
    std::snprintf(line, sizeof line, "%s%llu/%llu runs, solved %llu, unsolved %llu, other %llu, %.1f s", bar.c_str(),
                  static_cast<unsigned long long>(done), static_cast<unsigned long long>(total_),
                  static_cast<unsigned long long>(summary.count("solved")),
                  static_cast<unsigned long long>(summary.count("unsolved")),
                  static_cast<unsigned long long>(done - summary.count("solved") - summary.count("unsolved")), seconds);
    if (tty_) {
      out_ << "\r\033[K" << line << (done == total_ ? "\n" : "") << std::flush;
    } else {
      out_ << line << "\n" << std::flush;
    }
  }

 private:
  std::ostream& out_;
  bool tty_;
  uint64_t total_;
  uint64_t last_tenth_ = UINT64_MAX;
  double last_draw_ = 0;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

class WorkerPool {
 public:
  WorkerPool(const BenchOptions& options, uint64_t count) {
    try {
      for (uint64_t k = 0; k < count; ++k) spawn(options);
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
  // The end of its commands ends each worker; then each is waited for.
  void shut_down() {
    for (Worker& w : workers_) {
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

  void spawn(const BenchOptions& options) {
    std::optional<process::Channel> commands = process::open_pipe();
    std::optional<process::Channel> results = commands ? process::open_pipe() : std::nullopt;
    if (!results) throw std::runtime_error("cannot create a pipe for a bench worker");
    pid_t parent = getpid();
    pid_t pid = process::fork_process();
    if (pid < 0) throw std::runtime_error("cannot fork a bench worker");
    if (pid == 0) {
      end_with_parent(parent);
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
      serve(options, command_fd, result_fd);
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
void check_sweep(const BenchOptions& options) {
  CallRecord probe = call_help(options.call.plugin_path, options.call.timeout_seconds);
  if (probe.load_error) throw std::runtime_error(*probe.load_error);
  (void)generate_instance(bench_seed(options.first), options.track);
}

}  // namespace

std::string run_bench(const BenchOptions& options, std::ostream& progress, bool progress_tty, BenchSummary& summary) {
  std::vector<uint64_t> indices;
  for (uint64_t i = options.first; i < options.last; ++i) {
    if (i % options.shard_count == options.shard_index) indices.push_back(i);
  }
  if (!indices.empty()) check_sweep(options);

  std::map<uint64_t, std::string> lines;
  Progress bar(progress, progress_tty, indices.size());
  bar.update(0, summary);
  uint64_t jobs = std::min<uint64_t>(std::max<uint64_t>(options.jobs, 1), indices.size());
  WorkerPool pool(options, jobs);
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
  size_t next = 0;
  auto give = [&](Worker& w) {
    if (next == indices.size()) {
      w.commands.reset();
      return;
    }
    w.index = indices[next++];
    w.busy = true;
    if (!process::write_all(w.commands.get(), &w.index, sizeof w.index)) {
      throw BenchFailure("a bench worker stopped taking work");
    }
  };
  for (Worker& w : pool.workers()) give(w);

  // Each worker answers with two lines: the runner's figures, then the run's own line.
  auto take = [&](Worker& w, const char* bytes, uint64_t size) {
    w.buffer.append(bytes, size);
    size_t first_end = w.buffer.find('\n');
    size_t line_end = first_end == std::string::npos ? first_end : w.buffer.find('\n', first_end + 1);
    if (line_end == std::string::npos) return false;
    auto figures = nlohmann::ordered_json::parse(w.buffer.begin(), w.buffer.begin() + static_cast<ptrdiff_t>(first_end));
    if (figures.contains("fatal")) {
      throw std::runtime_error("seed index " + std::to_string(w.index) + ": " + figures["fatal"].get<std::string>());
    }
    w.busy = false;
    summary.add(figures);
    lines[w.index] = w.buffer.substr(first_end + 1, line_end - first_end);
    w.buffer.erase(0, line_end + 1);
    bar.update(lines.size(), summary);
    give(w);
    return lines.size() == indices.size();
  };
  std::vector<process::DrainStream> streams;
  for (Worker& w : pool.workers()) {
    streams.push_back({&w.results, nullptr, UINT64_MAX, nullptr,
                       [&take, &w](const char* bytes, uint64_t size) { return take(w, bytes, size); },
                       [&w] {
                         if (w.busy) {
                           throw BenchFailure("a bench worker ended during the run of seed index " +
                                              std::to_string(w.index));
                         }
                       }});
  }
  if (lines.size() < indices.size()) {
    process::DrainEnd end = process::drain(streams);
    if (end == process::DrainEnd::kPollFailed) throw BenchFailure("poll failed while waiting for bench workers");
    if (end != process::DrainEnd::kStopped) throw BenchFailure("the bench workers ended before the sweep did");
  }
  std::string all;
  for (auto& [index, line] : lines) all += line;
  return all;
}

}  // namespace kelp_host::run
