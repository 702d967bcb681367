/*
 * Runs a function in a forked child and collects its stdout, its stderr and a separate result
 * channel through three pipes. The parent drains them together until all three reach end of file,
 * and only then reaps the child and records how it ended.
 */
#include "host/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <stdexcept>

namespace kelp_host {

// write may take only part of the bytes or be interrupted by a signal, so it is repeated from
// where it stopped.
bool write_all(int fd, const void* bytes, uint64_t size) {
  const char* p = static_cast<const char*>(bytes);
  while (size > 0) {
    ssize_t n = write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<uint64_t>(n);
  }
  return true;
}

ChildResult run_in_child(const std::function<void(int result_fd)>& body, uint64_t cap, uint64_t result_cap) {
  int pipes[3][2];
  for (auto& p : pipes) {
    if (pipe2(p, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  }
  // Output still buffered at the fork would be duplicated and written by both processes.
  std::fflush(nullptr);
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // The copies made by dup2 lose the close-on-exec flag, so they survive an exec; the result
    // pipe keeps it.
    dup2(pipes[0][1], STDOUT_FILENO);
    dup2(pipes[1][1], STDERR_FILENO);
    for (auto& p : pipes) close(p[0]);
    close(pipes[0][1]);
    close(pipes[1][1]);
    body(pipes[2][1]);
    std::fflush(nullptr);
    // Skips the exit handlers and static destructors inherited from the parent.
    _exit(0);
  }
  // End of file comes only when no write end is open, so the parent must close its own or the loop
  // would never finish.
  for (auto& p : pipes) close(p[1]);

  ChildResult result;
  std::string* sinks[3] = {&result.out, &result.err, &result.result};
  bool* truncated[3] = {&result.out_truncated, &result.err_truncated, &result.result_truncated};
  const uint64_t caps[3] = {cap, cap, result_cap};
  pollfd fds[3];
  for (int i = 0; i < 3; ++i) fds[i] = pollfd{pipes[i][0], POLLIN, 0};
  int open_count = 3;
  char buffer[65536];
  while (open_count > 0) {
    if (poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 3; ++i) {
      if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        close(fds[i].fd);
        // poll ignores negative descriptors, so a closed pipe stays in the array.
        fds[i].fd = -1;
        --open_count;
        continue;
      }
      std::string& sink = *sinks[i];
      uint64_t keep = static_cast<uint64_t>(n);
      uint64_t room = sink.size() >= caps[i] ? 0 : caps[i] - sink.size();
      // Past the cap, bytes are still read but dropped; a full pipe would block the child. With a
      // cap of 10 and 8 bytes held, a read of 5 keeps 2.
      if (keep > room) {
        keep = room;
        *truncated[i] = true;
      }
      sink.append(buffer, keep);
    }
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.elapsed_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (WIFEXITED(status)) {
    result.exited = true;
    result.exit_status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  return result;
}

}  // namespace kelp_host
