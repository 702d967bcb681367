#include "host/run/plugin_call.h"

#include <sys/prctl.h>
#include <sys/time.h>
#include <unistd.h>

#include <csignal>

#include <chrono>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "host/callbacks.h"
#include "host/records.h"

namespace kelp_host::run {

namespace {

// The worker's messages on its result pipe: a tag byte, a 64-bit length, the payload.
enum Tag : uint8_t { kLoadError = 'L', kBegin = 'B', kSolution = 'S', kReturned = 'R' };

uint64_t monotonic_ns() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

void send(int fd, Tag tag, const void* payload, uint64_t size) {
  uint8_t header[9];
  header[0] = tag;
  std::memcpy(header + 1, &size, 8);
  // A runner that has gone away cannot be told anything; the worker just ends.
  if (!write_all(fd, header, sizeof header) || !write_all(fd, payload, size)) _exit(111);
}

void send_words(int fd, Tag tag, const std::vector<uint64_t>& words, const std::string& text = "") {
  std::string payload(words.size() * 8 + text.size(), '\0');
  std::memcpy(payload.data(), words.data(), words.size() * 8);
  std::memcpy(payload.data() + words.size() * 8, text.data(), text.size());
  send(fd, tag, payload.data(), payload.size());
}

// Streams each report to the runner the moment it is made.
class StreamingCallback {
 public:
  explicit StreamingCallback(int fd) : fd_(fd) { ops_.invoke = &StreamingCallback::invoke; }
  void* data() { return this; }
  const kelp_callback_ops& ops() const { return ops_; }

 private:
  static kelp_error* invoke(void* data, const kelp_solution* solution) {
    auto* self = static_cast<StreamingCallback*>(data);
    self->send_solution(solution);
    return nullptr;
  }
  void send_solution(const kelp_solution* solution) const { send(fd_, kSolution, solution->assignment, solution->length); }
  int fd_;
  kelp_callback_ops ops_{};
};

std::unique_ptr<Plugin> load_or_report(const std::string& path, int fd) {
  try {
    return Plugin::load(path);
  } catch (const std::exception& error) {
    send(fd, kLoadError, error.what(), std::strlen(error.what()));
    return nullptr;
  }
}

void worker(const CallOptions& options, const Instance& instance, int fd, pid_t runner) {
  end_with_parent(runner);
  std::unique_ptr<Plugin> loaded;
  const Plugin* plugin = options.preloaded;
  if (plugin == nullptr) {
    loaded = load_or_report(options.plugin_path, fd);
    if (!loaded) return;
    plugin = loaded.get();
  }
  // The record points straight into the instance: the plugin only reads it, and the worker's
  // pages are its own copy of the runner's.
  std::vector<kelp_clause> clauses;
  clauses.reserve(instance.clauses.size());
  for (const auto& clause : instance.clauses) {
    clauses.push_back(kelp_clause{clause.size(), const_cast<int32_t*>(clause.data()), clause.size()});
  }
  kelp_challenge challenge{clauses.size(), clauses.data(), clauses.size(), {}, instance.variable_count};
  std::memcpy(challenge.seed, instance.seed.data(), 32);
  kelp_text text = options.hyperparameters ? make_text(*options.hyperparameters) : absent_text();
  if (options.fuel) plugin->set_fuel(*options.fuel);
  StreamingCallback callback(fd);
  if (options.timeout_seconds > 0) {
    // SIGALRM's default action ends the worker: a call that hangs cannot hold the runner.
    double whole = std::floor(options.timeout_seconds);
    itimerval timer{};
    timer.it_value.tv_sec = static_cast<time_t>(whole);
    timer.it_value.tv_usec = static_cast<suseconds_t>((options.timeout_seconds - whole) * 1e6);
    if (timer.it_value.tv_sec == 0 && timer.it_value.tv_usec == 0) timer.it_value.tv_usec = 1;
    setitimer(ITIMER_REAL, &timer, nullptr);
  }
  int64_t budget = plugin->globals().fuel_remaining;
  uint64_t start = monotonic_ns();
  send_words(fd, kBegin, {static_cast<uint64_t>(budget), start});
  kelp_error* error = plugin->call(challenge, callback.data(), callback.ops(), text);
  uint64_t end = monotonic_ns();
  Globals g = plugin->globals();
  std::string message = error != nullptr ? take_error(error) : "";
  send_words(fd, kReturned,
             {error != nullptr ? 1U : 0U, static_cast<uint64_t>(g.fuel_remaining), g.runtime_signature,
              static_cast<uint64_t>(g.current_memory), g.total_memory, static_cast<uint64_t>(g.peak_memory), end - start},
             message);
}

uint64_t word(const std::string& payload, size_t index) {
  uint64_t value = 0;
  if (payload.size() >= (index + 1) * 8) std::memcpy(&value, payload.data() + index * 8, 8);
  return value;
}

void parse_frames(CallRecord& record, uint64_t end_ns) {
  const std::string& bytes = record.child.result;
  size_t at = 0;
  uint64_t start_ns = 0;
  while (at + 9 <= bytes.size()) {
    auto tag = static_cast<uint8_t>(bytes[at]);
    uint64_t size = 0;
    std::memcpy(&size, bytes.data() + at + 1, 8);
    if (size > bytes.size() - at - 9) break;  // cut short by the worker's end
    std::string payload = bytes.substr(at + 9, size);
    at += 9 + size;
    switch (tag) {
      case kLoadError: record.load_error = payload; break;
      case kBegin:
        record.started = true;
        record.fuel_budget = static_cast<int64_t>(word(payload, 0));
        start_ns = word(payload, 1);
        break;
      case kSolution: record.solutions.emplace_back(payload.begin(), payload.end()); break;
      case kReturned:
        record.returned = true;
        if (word(payload, 0) != 0) record.error = payload.substr(7 * 8);
        record.globals = Globals{static_cast<int64_t>(word(payload, 1)), word(payload, 2),
                                 static_cast<int64_t>(word(payload, 3)), word(payload, 4),
                                 static_cast<int64_t>(word(payload, 5))};
        record.elapsed_seconds = static_cast<double>(word(payload, 6)) * 1e-9;
        break;
      default: break;
    }
  }
  if (record.started && !record.returned && end_ns > start_ns) {
    record.elapsed_seconds = static_cast<double>(end_ns - start_ns) * 1e-9;
  }
}

}  // namespace

void end_with_parent(pid_t parent) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(1);  // it ended before the request took hold
  // Handlers the parent installed for its own clean-up are not this process's.
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) std::signal(signal, SIG_DFL);
}

CallRecord call_plugin(const CallOptions& options, const Instance& instance) {
  CallRecord record;
  pid_t runner = getpid();
  record.child = run_in_child([&](int fd) { worker(options, instance, fd, runner); }, options.output_cap,
                              options.report_cap);
  parse_frames(record, monotonic_ns());
  return record;
}

CallRecord call_help(const std::string& plugin_path) {
  CallRecord record;
  pid_t runner = getpid();
  record.child = run_in_child(
      [&](int fd) {
        end_with_parent(runner);
        std::unique_ptr<Plugin> plugin = load_or_report(plugin_path, fd);
        if (plugin) plugin->help();
      },
      1 << 20);
  parse_frames(record, monotonic_ns());
  return record;
}

}  // namespace kelp_host::run
