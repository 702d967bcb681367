#include "host/run/call_worker.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <optional>
#include <span>
#include <stdexcept>

#include "host/process/drain.h"
#include "host/process/fd_io.h"
#include "host/process/system_calls.h"
#include "host/run/call_frames.h"
#include "host/run/instance_wire.h"
#include "host/run/plugin_call.h"

namespace kelp_host::run {

CallWorker::CallWorker(const CallOptions& options) : options_(options) {
  if (options_.preloaded == nullptr) throw std::logic_error("a reused call worker needs a preloaded plugin");
  loaded_ = options_.preloaded->globals();
}

void CallWorker::serve_calls(int commands, int results) const {
  const Plugin& plugin = *options_.preloaded;
  while (true) {
    uint64_t size = 0;
    std::string request;
    if (!process::read_exactly(commands, &size, 8)) _exit(0);
    request.resize(size);
    Instance instance;
    if (!process::read_exactly(commands, request.data(), size) || !decode_instance(request, instance)) _exit(0);
    // As right after loading; then perform_call sets the budget asked for.
    plugin.set_globals(loaded_);
    perform_call(plugin, options_, instance, results);
  }
}

CallWorker::~CallWorker() {
  // Between calls the worker only waits for the next: ending it loses nothing.
  if (pid_ > 0) kill(pid_, SIGKILL);
  stop(nullptr);
}

void CallWorker::start() {
  std::optional<process::Channel> commands = process::open_socket_pair();
  if (!commands) throw std::runtime_error("cannot create the command channel of a call worker");
  std::optional<process::Channel> results = process::open_pipe();
  std::optional<process::Channel> out = results ? process::open_pipe() : std::nullopt;
  std::optional<process::Channel> err = out ? process::open_pipe() : std::nullopt;
  if (!err) throw std::runtime_error("cannot create a pipe for a call worker");
  pid_t parent = getpid();
  pid_t pid = process::fork_process();
  if (pid < 0) throw std::runtime_error("cannot fork a call worker");
  if (pid == 0) {
    end_with_parent(parent);
    dup2(out->write_end.get(), STDOUT_FILENO);
    dup2(err->write_end.get(), STDERR_FILENO);
    commands->read_end.reset();
    for (process::Channel* channel : {&*results, &*out, &*err}) channel->read_end.reset();
    out->write_end.reset();
    err->write_end.reset();
    serve_calls(commands->write_end.get(), results->write_end.get());
  }
  pid_ = pid;
  commands_ = std::move(commands->read_end);
  results_ = std::move(results->read_end);
  out_ = std::move(out->read_end);
  err_ = std::move(err->read_end);
  // Output is read up to what is there once a call has ended.
  for (int fd : {out_.get(), err_.get()}) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  ++workers_started_;
}

CallRecord CallWorker::call(const Instance& instance) {
  std::string request = encode_instance(instance);
  for (int attempt = 0;; ++attempt) {
    CallRecord record;
    if (pid_ < 0) start();
    auto sent_at = monotonic_ns();
    bool returned = false;
    if (process::write_all(commands_.get(), request.data(), request.size(), process::Descriptor::kSocket)) {
      returned = collect(record);
    } else {
      kill(pid_, SIGKILL);  // it has gone or stopped listening: it holds no call
      stop(&record);
    }
    uint64_t end_ns = monotonic_ns();
    record.child.elapsed_seconds = static_cast<double>(end_ns - sent_at) * 1e-9;
    if (returned) {
      record.child.exited = true;
      record.child.exit_status = 0;
    }
    parse_frames(record, end_ns);
    // A worker that ended before this call began had died after its previous one, outside
    // any call: the call is made again in a new worker, once.
    if (returned || record.started || attempt > 0) return record;
  }
}

bool CallWorker::collect(CallRecord& record) {
  process::ChildResult& child = record.child;
  FrameScanner scanner;
  process::DrainStream streams[] = {
      // The worker flushed its output before the closing frame: once that frame is in, what
      // it printed for this call is in the pipes, and nothing more comes until the next call.
      {&results_, &child.result, options_.report_cap, &child.result_truncated,
       [&](const char* bytes, uint64_t size) { return scanner.feed(bytes, size); }, {}},
      {&out_, &child.out, options_.output_cap, &child.out_truncated, {}, {}},
      {&err_, &child.err, options_.output_cap, &child.err_truncated, {}, {}},
  };
  switch (process::drain(streams)) {
    case process::DrainEnd::kStopped:
      // A stream the plugin closed stays closed; later calls print nothing there.
      process::drain(std::span(streams).subspan(1), /*wait=*/false);
      return true;
    case process::DrainEnd::kPollFailed: kill(pid_, SIGKILL); break;  // it cannot be followed any further
    default: break;
  }
  stop(&record);
  return false;
}

void CallWorker::stop(CallRecord* record) {
  for (process::UniqueFd* fd : {&commands_, &results_, &out_, &err_}) fd->reset();
  if (pid_ < 0) return;
  process::ChildResult ended;
  process::wait_for_child(pid_, ended);
  pid_ = -1;
  if (record == nullptr) return;
  record->child.exited = ended.exited;
  record->child.exit_status = ended.exit_status;
  record->child.signal = ended.signal;
}

}  // namespace kelp_host::run
