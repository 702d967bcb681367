/*
 * Forks a worker, collects what it writes through pipes and records how it ended. run_in_child
 * sets up the pipes and describes them as streams that point into the ChildResult, and
 * follow_child drains them. When follow_child returns false it has already called end_child; when
 * it returns true the child still runs, and the caller must end it or follow it again. end_child
 * needs its order: kill, reap, kill strays, then read what is left.
 */
#include "host/process/child_process.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <vector>

#include "host/failure.h"
#include "host/process/drain.h"
#include "host/process/isolation.h"
#include "host/process/system_calls.h"

namespace kelp_host::process {

double cpu_seconds_of(const rusage& usage) {
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

void wait_for_child(pid_t pid, ChildResult& result) {
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  result.cpu_seconds = cpu_seconds_of(usage);
  // Linux gives ru_maxrss in KiB, so 2048 there becomes 2097152 bytes.
  result.peak_memory_bytes = static_cast<uint64_t>(usage.ru_maxrss) * 1024;
  // Until this call forked_here counts the pid as ours, and kill_strays would spare an orphan that
  // came to bear the same number.
  note_reaped(pid);
  if (WIFEXITED(status)) {
    result.exited = true;
    result.exit_status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
}

std::string joined_capture(const std::string& head, const std::string& tail, uint64_t dropped) {
  if (tail.empty()) return head;
  if (dropped == 0) return head + tail;
  return head + "\n[… " + std::to_string(dropped) + " bytes not kept …]\n" + tail;
}

void end_child(pid_t pid, std::span<DrainStream> pipes, ChildResult& result) {
  kill_worker(pid);  // before the reaping, while its number cannot have been reused
  wait_for_child(pid, result);
  // The worker's death is what hands its orphans to this process; ending them before the last read
  // leaves no writer of theirs to add to the pipes.
  kill_strays();
  for (DrainStream& stream : pipes) {
    if (*stream.fd) fcntl(stream.fd->get(), F_SETFL, fcntl(stream.fd->get(), F_GETFL) | O_NONBLOCK);
  }
  drain(pipes, /*wait=*/false);
}

bool follow_child(pid_t pid, std::span<DrainStream> pipes, uint64_t deadline_ns, ChildResult& result, UniqueFd* pidfd) {
  UniqueFd own;
  if (pidfd == nullptr) {
    own = open_pidfd(pid);
    pidfd = &own;
  }
  std::vector<DrainStream> streams(pipes.begin(), pipes.end());
  // A pidfd polls readable once the child ends but cannot be read, so drain takes the failed read
  // as the stream's end and returns kEnded. Where there is no pidfd, the wait goes by the pipes,
  // the callbacks and the deadline.
  if (*pidfd) streams.push_back(DrainStream{pidfd, nullptr, 0, nullptr, {}, {}, nullptr, nullptr, true});
  DrainEnd end = drain(streams, true, deadline_ns);
  // The copies saw the bytes; what the originals hold is the same descriptors.
  if (end == DrainEnd::kStopped) return true;
  if (end == DrainEnd::kDeadline) result.timed_out = true;
  end_child(pid, pipes, result);
  return false;
}

ChildResult run_in_child(const std::function<void(int result_fd)>& body, uint64_t cap, uint64_t result_cap) {
  ChildOptions options;
  options.cap = cap;
  options.result_cap = result_cap;
  return run_in_child(body, options);
}

ChildResult run_in_child(const std::function<void(int result_fd)>& body, const ChildOptions& options) {
  std::optional<Channel> out = open_pipe();
  std::optional<Channel> err = out ? open_pipe() : std::nullopt;
  std::optional<Channel> results = err ? open_pipe() : std::nullopt;
  if (!results) throw SystemFailure(std::string("cannot create a pipe: ") + std::strerror(errno));
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork_process();
  if (pid < 0) throw SystemFailure(std::string("cannot fork a worker: ") + std::strerror(errno));
  if (pid == 0) {
    dup2(out->write_end.get(), STDOUT_FILENO);
    dup2(err->write_end.get(), STDERR_FILENO);
    for (Channel* channel : {&*out, &*err, &*results}) channel->read_end.reset();
    out->write_end.reset();
    err->write_end.reset();
    body(results->write_end.get());
    // _exit does not flush stdio, so text the body left buffered would be lost without this.
    std::fflush(nullptr);
    _exit(0);
  }
  // While the parent itself held a write end, that pipe could not report its end to the parent's
  // reads.
  for (Channel* channel : {&*out, &*err, &*results}) channel->write_end.reset();

  ChildResult result;
  std::vector<DrainStream> streams = {
      {&out->read_end, &result.out, options.cap, &result.out_truncated, {}, {}, &result.out_tail, &result.out_dropped},
      {&err->read_end, &result.err, options.cap, &result.err_truncated, {}, {}, &result.err_tail, &result.err_dropped},
      {&results->read_end, &result.result, options.result_cap, &result.result_truncated, options.on_result, {}},
  };
  // A duplicate, because drain closes the descriptor of a stream that ends, and the caller's must
  // stay open.
  UniqueFd stop(options.stop_fd >= 0 ? fcntl(options.stop_fd, F_DUPFD_CLOEXEC, 0) : -1);
  bool stopped = false;
  if (stop) {
    streams.push_back({&stop,
                       nullptr,
                       UINT64_MAX,
                       nullptr,
                       [&stopped](const char*, uint64_t) {
                         stopped = true;
                         return true;
                       },
                       {}});
  }
  if (follow_child(pid, streams, options.deadline_ns, result)) {
    // A callback stopped the drain: the stop byte counts as a timeout, a stop asked for by
    // on_result does not.
    result.timed_out = result.timed_out || stopped;
    end_child(pid, std::span(streams).first(3), result);
  }
  result.elapsed_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return result;
}

}  // namespace kelp_host::process
