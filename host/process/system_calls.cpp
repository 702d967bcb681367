/*
 * Creates pipes, socket pairs and child processes through a replaceable table, and keeps a
 * mutex-guarded set of the children forked here. fork_process adds a pid, note_reaped removes it,
 * and forked_here lets kill_strays tell this process's own workers from adopted orphans.
 */
#include "host/process/system_calls.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <set>

namespace kelp_host::process {

namespace {

struct Forked {
  std::mutex mutex;
  std::set<pid_t> pids;
};

// Never destroyed: a child may be reaped while the process exits.
Forked& forked() {
  static Forked* f = new Forked;
  return *f;
}

}  // namespace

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
  Forked& f = forked();
  // Held across the fork, so that no other thread can ask forked_here about the new child before
  // its pid is in the set. The child unlocks its own copy of the mutex on return.
  std::lock_guard lock(f.mutex);
  pid_t pid = system_calls().fork();
  if (pid == 0) {
    f.pids.clear();  // the parent's children are not this process's
  } else if (pid > 0) {
    f.pids.insert(pid);
  }
  return pid;
}

bool forked_here(pid_t pid) {
  Forked& f = forked();
  std::lock_guard lock(f.mutex);
  return f.pids.count(pid) != 0;
}

void note_reaped(pid_t pid) {
  Forked& f = forked();
  std::lock_guard lock(f.mutex);
  f.pids.erase(pid);
}

}  // namespace kelp_host::process
