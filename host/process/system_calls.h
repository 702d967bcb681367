// The calls that create descriptors and processes. They go through a table that a test may
// change to make one of them fail, so that every failure path can be shown to leak nothing.
#pragma once

#include <sys/types.h>

#include <optional>

#include "host/process/unique_fd.h"

namespace kelp_host::process {

struct SystemCalls {
  int (*pipe2)(int fds[2], int flags);
  int (*socketpair)(int domain, int type, int protocol, int fds[2]);
  pid_t (*fork)();
};

// The table in use; the real calls unless a test has replaced them.
SystemCalls& system_calls();

struct Channel {
  UniqueFd read_end;
  UniqueFd write_end;
};

// A pipe, both ends close-on-exec; nullopt when it cannot be made.
std::optional<Channel> open_pipe();

// A connected pair of stream sockets, close-on-exec; nullopt when it cannot be made.
std::optional<Channel> open_socket_pair();

// Flushes the standard streams (so that nothing buffered is written twice) and forks. The
// parent remembers the child until wait_for_child has reaped it: any other child of the
// process is an orphan handed to it as a subreaper (see kill_strays).
pid_t fork_process();

// Whether `pid` is a child this process forked through fork_process and has not reaped.
bool forked_here(pid_t pid);
void note_reaped(pid_t pid);

}  // namespace kelp_host::process
