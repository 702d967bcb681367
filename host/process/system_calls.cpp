#include "host/process/system_calls.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>

namespace kelp_host::process {

SystemCalls& system_calls() {
  static SystemCalls calls{::pipe2, ::socketpair, ::fork};
  return calls;
}

std::optional<Channel> open_pipe() {
  int fds[2];
  if (system_calls().pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  return Channel{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

std::optional<Channel> open_socket_pair() {
  int fds[2];
  if (system_calls().socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return std::nullopt;
  return Channel{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

pid_t fork_process() {
  std::fflush(nullptr);
  return system_calls().fork();
}

}  // namespace kelp_host::process
