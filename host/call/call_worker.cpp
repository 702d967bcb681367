#include "host/call/call_worker.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <optional>
#include <span>
#include <stdexcept>
#include <utility>

#include "host/call/call_frames.h"
#include "host/call/instance_wire.h"
#include "host/call/plugin_call.h"
#include "host/call/worker_call.h"
#include "host/failure.h"
#include "host/process/drain.h"
#include "host/process/fd_io.h"
#include "host/process/isolation.h"
#include "host/process/system_calls.h"
#include "host/sandbox/sandbox.h"

namespace kelp_host::call {

CallWorker::CallWorker(const CallOptions& options) : options_(options) {
  if (options_.preloaded == nullptr) throw std::logic_error("a reused call worker needs a preloaded plugin");
  loaded_ = options_.preloaded->globals();
  process::become_subreaper();
  if (options_.sandbox) sandbox::prepare();  // once, for every worker it forks
}

void CallWorker::serve_calls(int commands, int results) const {
  const Plugin& plugin = *options_.preloaded;
  // Each call may take up to its limit in CPU time; the sandbox gives the worker room for
  // several, and a worker that could not fit one more retires before it starts (the runner
  // then makes the call in a new worker).
  uint64_t per_call = options_.timeout_seconds > 0 ? static_cast<uint64_t>(std::ceil(options_.timeout_seconds)) + 1 : 0;
  // A request (the size word, the nonce, the instance) comes in one write: it is read in one
  // read where it fits. A larger one's buffer goes once it is read, so that it is not counted
  // in the memory of the calls after it.
  constexpr uint64_t kRequestBuffer = uint64_t{1} << 16;
  std::string request(kRequestBuffer, '\0');
  uint64_t have = 0;
  while (true) {
    auto read_to = [&](uint64_t need) {
      while (have < need) {
        ssize_t n = read(commands, request.data() + have, request.size() - have);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) _exit(0);
        have += static_cast<uint64_t>(n);
      }
    };
    read_to(16);
    uint64_t size = 0;
    uint64_t nonce = 0;
    std::memcpy(&size, request.data(), 8);
    std::memcpy(&nonce, request.data() + 8, 8);
    if (size > request.size() - 16) request.resize(16 + size);
    read_to(16 + size);
    Instance instance;
    if (!decode_instance(std::string_view(request).substr(16, size), instance)) _exit(0);
    have -= 16 + size;
    std::memmove(request.data(), request.data() + 16 + size, have);
    if (request.size() > kRequestBuffer && have <= kRequestBuffer) {
      std::string small(kRequestBuffer, '\0');
      std::memcpy(small.data(), request.data(), have);
      request.swap(small);
    }
    if (options_.sandbox && per_call != 0) {
      auto seconds = static_cast<uint64_t>(own_cpu_ns_after_call() / 1'000'000'000) + 1;
      if (seconds + per_call > per_call * 4 + 60) _exit(0);
    }
    // As right after loading; then perform_call sets the budget asked for.
    plugin.set_globals(loaded_);
    FrameWriter out(results, nonce);
    perform_call(plugin, options_, instance, out);
  }
}

CallWorker::~CallWorker() {
  // Between calls the worker only waits for the next: ending it loses nothing.
  if (pid_ > 0) process::kill_worker(pid_);
  stop(nullptr);
  sandbox::WorkerCgroup::release(ended_);
}

void CallWorker::start() {
  std::optional<process::Channel> commands = process::open_socket_pair();
  if (!commands)
    throw SystemFailure(std::string("cannot create the command channel of a call worker: ") + std::strerror(errno));
  std::optional<process::Channel> results = process::open_pipe();
  std::optional<process::Channel> out = results ? process::open_pipe() : std::nullopt;
  std::optional<process::Channel> err = out ? process::open_pipe() : std::nullopt;
  if (!err) throw SystemFailure(std::string("cannot create a pipe for a call worker: ") + std::strerror(errno));
  pid_t parent = getpid();
  // A worker that ended before this one's call began leaves no figures to read.
  sandbox::WorkerCgroup::release(std::exchange(ended_, nullptr));
  cgroup_ = sandbox::WorkerCgroup::acquire(cgroup_limits(options_));
  pid_t pid = process::fork_process();
  if (pid < 0) {
    sandbox::WorkerCgroup::release(std::exchange(cgroup_, nullptr));
    throw SystemFailure(std::string("cannot fork a call worker: ") + std::strerror(errno));
  }
  if (pid == 0) {
    if (cgroup_ != nullptr) cgroup_->join();
    dup2(out->write_end.get(), STDOUT_FILENO);
    dup2(err->write_end.get(), STDERR_FILENO);
    int command_fd = commands->write_end.get();
    int result_fd = results->write_end.get();
    // The result channel takes 3, as in a worker made for one call.
    process::isolate_worker(parent, {&result_fd, &command_fd});
    serve_calls(command_fd, result_fd);
  }
  pid_ = pid;
  pidfd_ = process::open_pidfd(pid);
  commands_ = std::move(commands->read_end);
  results_ = std::move(results->read_end);
  out_ = std::move(out->read_end);
  err_ = std::move(err->read_end);
  // Output is read up to what is there once a call has ended.
  for (int fd : {out_.get(), err_.get()}) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  ++workers_started_;
}

CallRecord CallWorker::call(const Instance& instance) {
  begin(instance);
  return finish();
}

void CallWorker::begin(const Instance& instance) {
  Pending pending;
  pending.instance = &instance;
  pending.request = encode_instance(instance);
  send(pending);
  pending_ = std::move(pending);
}

void CallWorker::send(Pending& pending) {
  pending.record = std::make_unique<CallRecord>();
  if (pid_ < 0) start();
  // The size word, the call's nonce, then the instance.
  uint64_t nonce = call_nonce();
  // Between calls the worker only waits: what its cgroup counts from here on is this call's.
  pending.counted = begin_cgroup_call(cgroup_);
  pending.sent_at = process::monotonic_ns();
  pending.reader = std::make_unique<FrameReader>(*pending.instance, nonce, options_.report_cap, *pending.record);
  const std::string_view parts[] = {std::string_view(pending.request).substr(0, 8),
                                    std::string_view(reinterpret_cast<const char*>(&nonce), sizeof nonce),
                                    std::string_view(pending.request).substr(8)};
  pending.sent = process::write_all(commands_.get(), parts, process::Descriptor::kSocket);
  pending.deadline = deadline_after(options_.timeout_seconds);
  if (!pending.sent) stop(pending.record.get());  // it has gone or stopped listening: it holds no call
}

CallRecord CallWorker::finish() {
  if (!pending_) throw std::logic_error("a call finished that was not begun");
  Pending pending = std::move(*pending_);
  pending_.reset();
  while (true) {
    CallRecord& record = *pending.record;
    bool returned = pending.sent && collect(record, *pending.reader, pending.deadline);
    uint64_t end_ns = process::monotonic_ns();
    record.child.elapsed_seconds = static_cast<double>(end_ns - pending.sent_at) * 1e-9;
    if (returned) {
      record.child.exited = true;
      record.child.exit_status = 0;
    }
    record.child.result_truncated = pending.reader->over_cap();
    pending.reader->finish(end_ns);
    // A worker that has ended is counted with what is left of its processes, and its cgroup freed.
    if (ended_ != nullptr) ended_->settle();
    if (pending.sent) record.cgroup = end_cgroup_call(pending.counted, returned && ended_ == nullptr);
    sandbox::WorkerCgroup::release(std::exchange(ended_, nullptr));
    // A worker that ended before this call began had died after its previous one, outside
    // any call (or retired): the call is made again in a new worker, once.
    if (returned || record.started || pending.attempt > 0) return std::move(record);
    ++pending.attempt;
    send(pending);
  }
}

bool CallWorker::collect(CallRecord& record, FrameReader& reader, uint64_t deadline_ns) {
  process::ChildResult& child = record.child;
  process::DrainStream streams[] = {
      // The worker flushed its output before the closing frame: once that frame is in, what
      // it printed for this call is in the pipes, and nothing more comes until the next call.
      {&results_, nullptr, 0, nullptr, [&](const char* bytes, uint64_t size) { return reader.feed(bytes, size); }, {}},
      {&out_, &child.out, options_.output_cap, &child.out_truncated, {}, {}, &child.out_tail, &child.out_dropped},
      {&err_, &child.err, options_.output_cap, &child.err_truncated, {}, {}, &child.err_tail, &child.err_dropped},
  };
  // Past the deadline already (the caller was busy): what came before it is taken first. A
  // worker whose channel has ended meanwhile is then waited for as one seen in time would be,
  // so that its end, not the clock, judges the call.
  bool ended = false;
  if (deadline_ns != 0 && process::monotonic_ns() >= deadline_ns) {
    ended = process::drain(std::span(streams).first(1), /*wait=*/false) == process::DrainEnd::kStopped;
    if (!results_) deadline_ns = deadline_after(options_.timeout_seconds);
  }
  if (!ended && !process::follow_child(pid_, streams, deadline_ns, child, &pidfd_)) {
    forget();
    return false;
  }
  // A stream the plugin closed stays closed; later calls print nothing there.
  process::drain(std::span(streams).subspan(1), /*wait=*/false);
  // A call that went wrong may have left anything behind in the process: the next call gets
  // a new one.
  if (record.corrupted || reader.over_cap() || !record.returned || !record.figures.violations.empty()) {
    stop(nullptr);
  }
  return record.returned && !record.corrupted;
}

void CallWorker::forget() {
  pid_ = -1;
  if (cgroup_ != nullptr) {
    sandbox::WorkerCgroup::release(ended_);
    ended_ = std::exchange(cgroup_, nullptr);
  }
  for (process::UniqueFd* fd : {&commands_, &results_, &out_, &err_, &pidfd_}) fd->reset();
}

void CallWorker::stop(CallRecord* record) {
  if (pid_ < 0) return forget();
  process::ChildResult ended;
  process::DrainStream none[] = {{.fd = &out_}, {.fd = &err_}};
  process::end_child(pid_, record != nullptr ? std::span(none) : std::span(none).first(0), ended);
  forget();
  if (record == nullptr) return;
  record->child.exited = ended.exited;
  record->child.exit_status = ended.exit_status;
  record->child.signal = ended.signal;
}

}  // namespace kelp_host::call
