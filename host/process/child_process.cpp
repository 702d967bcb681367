#include "host/process/child_process.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <stdexcept>

#include "host/process/drain.h"
#include "host/process/system_calls.h"

namespace kelp_host::process {

void wait_for_child(pid_t pid, ChildResult& result) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) {
    result.exited = true;
    result.exit_status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
}

ChildResult run_in_child(const std::function<void(int result_fd)>& body, uint64_t cap, uint64_t result_cap) {
  std::optional<Channel> out = open_pipe();
  std::optional<Channel> err = out ? open_pipe() : std::nullopt;
  std::optional<Channel> results = err ? open_pipe() : std::nullopt;
  if (!results) throw std::runtime_error(std::string("cannot create a pipe: ") + std::strerror(errno));
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork_process();
  if (pid < 0) throw std::runtime_error(std::string("cannot fork a worker: ") + std::strerror(errno));
  if (pid == 0) {
    dup2(out->write_end.get(), STDOUT_FILENO);
    dup2(err->write_end.get(), STDERR_FILENO);
    for (Channel* channel : {&*out, &*err, &*results}) channel->read_end.reset();
    out->write_end.reset();
    err->write_end.reset();
    body(results->write_end.get());
    std::fflush(nullptr);
    _exit(0);
  }
  for (Channel* channel : {&*out, &*err, &*results}) channel->write_end.reset();

  ChildResult result;
  DrainStream streams[] = {
      {&out->read_end, &result.out, cap, &result.out_truncated, {}, {}},
      {&err->read_end, &result.err, cap, &result.err_truncated, {}, {}},
      {&results->read_end, &result.result, result_cap, &result.result_truncated, {}, {}},
  };
  drain(streams);
  wait_for_child(pid, result);
  result.elapsed_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return result;
}

}  // namespace kelp_host::process
