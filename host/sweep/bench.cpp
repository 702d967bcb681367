#include "host/sweep/bench.h"

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <exception>
#include <map>
#include <optional>
#include <stdexcept>
#include <vector>

#include "host/call/run_report.h"
#include "host/failure.h"
#include "host/instances/generate.h"
#include "host/instances/instance_set.h"
#include "host/process/child_process.h"
#include "host/process/drain.h"
#include "host/process/fd_io.h"
#include "host/process/isolation.h"
#include "host/process/system_calls.h"
#include "host/results/fields.h"
#include "host/sandbox/load_isolation.h"
#include "host/sweep/line_stream.h"
#include "host/sweep/stop_signals.h"
#include "host/sweep/sweep_line_reader.h"
#include "host/text/json_text.h"

namespace kelp_host::sweep {

namespace {

// The answer for one run: a header of two words, the size of what follows and its kind, then
// the run's JSON line, or why the run could not be carried out at all.
enum AnswerKind : uint64_t { kLine = 0, kBadInput = 1, kFailure = 2 };

void set_header(std::string& answer, AnswerKind kind) {
  uint64_t header[2] = {answer.size() - 16, kind};
  std::memcpy(answer.data(), header, sizeof header);
}

void fatal_answer(const SweepPlan& plan, uint64_t place, const std::exception_ptr& failure, std::string& answer) {
  answer.assign(16, '\0');
  AnswerKind kind = kFailure;
  try {
    std::rethrow_exception(failure);
  } catch (const instances::InstanceSetError& error) {
    kind = kBadInput;
    answer += error.what();  // it names the file
  } catch (const std::exception& error) {
    kind = dynamic_cast<const BadInput*>(&error) != nullptr ? kBadInput : kFailure;
    answer += plan.label(place) + ": " + error.what();
  }
  set_header(answer, kind);
}

bool readable(int fd) {
  if (fd < 0) return false;
  pollfd poll_fd{fd, POLLIN, 0};
  return poll(&poll_fd, 1, 0) > 0;
}

// A place to run, with its instance once made (or why it cannot be).
struct Slot {
  uint64_t place = 0;
  std::optional<Instance> instance;
  std::exception_ptr failure;

  void prepare(const SweepPlan& plan) {
    if (instance || failure) return;
    try {
      instance = plan.instance(place);
    } catch (...) {
      failure = std::current_exception();
    }
  }
};

// The most places a worker holds at once (see places_to_hold).
constexpr size_t kMostPlaces = 64;

// Instances up to this size are made while the call before them runs; a worker never holds
// two larger ones at once.
constexpr uint64_t kPreparedClauses = uint64_t{1} << 18;

// A worker process: takes places in the sweep from `commands`, answers each (run_answer) on
// `results`, ends at the end of `commands`. Forked before any run, from a process with one
// thread. It loads the plugin once (never calling it here) and forks the processes that make
// the calls from that untouched copy: one that makes call after call, and a new one whenever
// a call ends it, or one per run when each run is to have a process of its own.
[[noreturn]] void serve(const BenchOptions& options, const SweepPlan& plan, int commands, int results) {
  // Each run takes and releases memory for its instance and its line; glibc would hand it back
  // to the system and fault it in again each time, at a cost well above the call's on small
  // tracks.
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
  // The plugin's load-time code runs here, contained as its calls are (the probe at the start
  // said what the kernel refused).
  call::prepare_worker_cgroup(options.call);  // before the file view hides the hierarchy
  instances::prepare_generation();            // and /dev/null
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
  call.load_error_ends_run = true;  // the start has loaded it: what fails here is this run's
  std::unique_ptr<call::CallWorker> worker;
  if (plugin && !options.fresh_worker_per_run) {
    try {
      worker = std::make_unique<call::CallWorker>(call);
    } catch (const std::exception&) {
      // Then every run has a process of its own, which judges the same.
    }
  }
  const std::string sweep_text = options.sweep.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // A run's answer goes out while the next run's call runs, and the next place's instance is
  // made then too when that place has come: the worker's own work overlaps the call's.
  std::string answer;
  std::string waiting;  // an answer not yet written
  auto flush = [&] {
    if (waiting.empty()) return;
    if (!process::write_all(results, waiting.data(), waiting.size())) _exit(1);
    waiting.clear();
  };
  bool ended = false;  // no more places will come
  // The runner hands out several places in one write: they are read together too.
  uint64_t places[kMostPlaces];
  size_t places_held = 0;
  size_t places_taken = 0;
  size_t partial = 0;  // bytes of a place read before the rest
  auto take = [&](bool wait) -> std::optional<Slot> {
    if (places_taken == places_held) {
      if (ended || (!wait && !readable(commands))) return std::nullopt;
      if (partial != 0) std::memmove(places, reinterpret_cast<char*>(places) + places_held * sizeof places[0], partial);
      places_held = places_taken = 0;
      while (places_held == 0) {
        ssize_t n = read(commands, reinterpret_cast<char*>(places) + partial, sizeof places - partial);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
          ended = true;
          return std::nullopt;
        }
        partial += static_cast<size_t>(n);
        places_held = partial / sizeof places[0];
        partial %= sizeof places[0];
      }
    }
    Slot slot;
    slot.place = places[places_taken++];
    return slot;
  };
  std::optional<Slot> next;
  while (true) {
    if (!next) {
      flush();  // the runner may wait for it before it gives another place
      next = take(true);
      if (!next) break;
    }
    Slot current = std::move(*next);
    next.reset();
    current.prepare(plan);
    if (current.failure) {
      flush();
      fatal_answer(plan, current.place, current.failure, answer);
      waiting.swap(answer);
      continue;
    }
    const Instance& instance = *current.instance;
    try {
      call::RunReport report = run_plugin(call, instance, worker.get(), [&] {
        flush();
        if (instance.clauses.size() > kPreparedClauses) return;
        next = take(false);
        if (next) next->prepare(plan);
      });
      answer.assign(16, '\0');
      text::JsonText line(answer);
      line.begin_object();
      plan.write_head(current.place, line);
      call::write_report_fields(instance, report, line);
      line.key(results::field::kSweep).raw(sweep_text);
      line.end_object();
      answer += '\n';
      set_header(answer, kLine);
    } catch (...) {
      flush();
      fatal_answer(plan, current.place, std::current_exception(), answer);
    }
    waiting.swap(answer);
  }
  flush();
  worker.reset();
  _exit(0);
}

struct Worker {
  pid_t pid = -1;
  process::UniqueFd commands;  // the runner writes places in the sweep here
  process::UniqueFd results;   // and reads lines here
  std::string buffer;
  std::deque<uint64_t> places;  // given and not yet answered, in the order given
  [[nodiscard]] bool busy() const { return !places.empty(); }
};

// A worker holds places beyond the one it runs (it writes a run's answer during the next
// call), so that it never waits for the runner between runs and the runner wakes it seldom:
// as many as take about kHeldSeconds at the pace of its last run, up to kMostPlaces, topped up
// in one write once it holds half of them. One whose runs take longer gets one at a time, so
// that it holds no place that an idle worker could take.
constexpr double kHeldSeconds = 0.02;

size_t places_to_hold(const std::optional<double>& wall_seconds) {
  if (!wall_seconds || !(*wall_seconds >= 0)) return 1;
  double places = kHeldSeconds / *wall_seconds;
  return places >= static_cast<double>(kMostPlaces) ? kMostPlaces : std::max<size_t>(1, static_cast<size_t>(places));
}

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
      if (w.busy()) kill(w.pid, SIGKILL);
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

// Whether a line read back names the run at `place`: its seed index and track, or its file's
// index and path.
bool answers(const SweepRun& run, const SweepPlan& plan, uint64_t place) {
  const std::string* track = plan.track_of(place);
  return run.seed_index == plan.seed_index_of(place) && run.instance_index == plan.instance_index_of(place) &&
         (track == nullptr || *track == run.track);
}

// Four times a second: a terminal's progress bar, and lines that a journal holds for an earlier
// run's, which go out by the next round's hand-over; an invalid descriptor when none can be had.
process::UniqueFd round_timer() {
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
  auto give = [&](Worker& w, size_t depth) {
    uint64_t batch[kMostPlaces];
    size_t count = 0;
    while (next && w.places.size() < depth && count < kMostPlaces) {
      batch[count++] = *next;
      w.places.push_back(*next);
      next = plan.next_place(*next);
      advance();
    }
    if (count != 0 && !process::write_all(w.commands.get(), batch, count * sizeof batch[0])) {
      throw BenchFailure("a bench worker stopped taking work");
    }
    if (!next) w.commands.reset();
  };
  for (Worker& w : pool.workers()) give(w, 1);

  // Each worker answers with its header, then the run's line. Once a stop is asked for, answers
  // are not taken: a run that the same signal cut short would otherwise count as crashed.
  int stopped_by = 0;
  auto stopping = [&] { return stopped_by != 0 || readable(stop_fd); };
  SweepLineReader reader;
  SweepRun run;
  // Every line the worker writes ends with the sweep, and starts with its run's head.
  const std::string sweep_end =
      ",\"sweep\":" + options.sweep.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "}\n";
  std::string head;
  auto check_line = [&](std::string_view line, uint64_t place) {
    head.clear();
    text::JsonText written(head);
    written.begin_object();
    plan.write_head(place, written);
    head += ',';
    // One line as the worker frames it, whose fields are then read as summarize reads them back.
    if (line.size() <= head.size() + sweep_end.size() || !line.ends_with(sweep_end) ||
        line.find('\n') != line.size() - 1 || !reader.read_written(line.substr(0, line.size() - 1), run)) {
      throw BenchFailure("a bench worker sent a line that is not one of its lines");
    }
    // The line names its run first: an answer for another run is not this one's.
    if (!line.starts_with(head) || !answers(run, plan, place)) {
      throw BenchFailure("a bench worker answered for another run than " + plan.label(place));
    }
  };
  // Answers wholly in `bytes`; returns the bytes used.
  auto take_answers = [&](Worker& w, const char* bytes, uint64_t size) -> uint64_t {
    uint64_t used = 0;
    while (true) {
      uint64_t header[2];
      if (size - used < sizeof header) break;
      std::memcpy(header, bytes + used, sizeof header);
      // No reader takes a longer line: an answer announced longer is not waited for.
      if (header[0] > kMaxLineBytes + 1) throw BenchFailure("a bench worker announced an answer longer than a line");
      if (size - used - sizeof header < header[0]) break;
      std::string_view body(bytes + used + sizeof header, header[0]);
      used += sizeof header + header[0];
      if (header[1] == kBadInput) throw BadInput(std::string(body));
      if (header[1] != kLine) throw SystemFailure(std::string(body));
      if (w.places.empty()) throw BenchFailure("a bench worker answered for a run it was not given");
      uint64_t place = w.places.front();
      check_line(body, place);
      w.places.pop_front();
      summary.add(run);
      sink.append(place, body);
      ++end.done;
      progress.finished(end.done, summary);
      size_t depth = places_to_hold(run.wall_seconds);
      if (w.places.size() <= depth / 2) give(w, depth);
    }
    return used;
  };
  auto take = [&](Worker& w, const char* bytes, uint64_t size) {
    if (stopping()) return true;
    // A read may bring several answers, or part of one: those whole in it are taken from it
    // where it lies, the rest kept for the next.
    if (w.buffer.empty()) {
      uint64_t used = take_answers(w, bytes, size);
      w.buffer.assign(bytes + used, size - used);
    } else {
      w.buffer.append(bytes, size);
      uint64_t used = take_answers(w, w.buffer.data(), w.buffer.size());
      w.buffer.erase(0, used);
    }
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
  process::UniqueFd timer = round_timer();
  if (timer) {
    streams.push_back({&timer,
                       nullptr,
                       UINT64_MAX,
                       nullptr,
                       [&](const char*, uint64_t) {
                         if (progress.tty()) progress.tick(summary);
                         return false;
                       },
                       {}});
  }
  for (Worker& w : pool.workers()) {
    streams.push_back({&w.results, nullptr, UINT64_MAX, nullptr,
                       [&take, &w](const char* bytes, uint64_t size) { return take(w, bytes, size); },
                       [&w, &stopping, &plan] {
                         if (w.busy() && !stopping()) {
                           throw BenchFailure("a bench worker ended during the run of " + plan.label(w.places.front()));
                         }
                       }});
  }
  // The lines of each round of reads are handed on together, before the next poll; those taken
  // before a failure are finished runs, kept too (unless writing them is what failed), and all
  // are written before the sweep's end is told.
  process::DrainEnd drained{};
  try {
    drained = process::drain(streams, true, 0, [&sink] { sink.hand_over(); });
  } catch (...) {
    try {
      sink.flush();
    } catch (...) {
    }
    throw;
  }
  sink.flush();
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
