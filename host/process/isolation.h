// What makes a worker process a unit the runner can end whole: its own session and process
// group, a parent-death signal, no descriptor but the ones it is meant to have, and a
// subreaper in the runner that collects (and ends) whatever the worker left behind.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <initializer_list>

#include "host/process/unique_fd.h"

namespace kelp_host::process {

// Called first in every forked helper process: it is killed when the process that forked it
// ends, so that a runner that is itself killed leaves no helper behind. The clean-up
// handlers of the parent's SIGINT, SIGTERM and SIGHUP are reset.
void end_with_parent(pid_t parent);

// In a freshly forked worker: end_with_parent, a session and process group of its own (so
// that the runner can kill them all at once, and the plugin's kill(0, ...) reaches no one
// else), a subreaper for its own descendants, standard input from /dev/null, and every
// descriptor closed but 0, 1, 2 and `keep`, which are moved to 3, 4, ... in order (each
// pointer is updated to its new number).
void isolate_worker(pid_t parent, std::initializer_list<int*> keep);

// Closes every descriptor but 0, 1, 2 and `keep`, which are moved to 3, 4, ... in order (each
// pointer is updated to its new number): a forked helper keeps nothing of its parent's, the
// files it writes and the channels of its other children included.
void keep_only_descriptors(std::initializer_list<int*> keep);

// Makes this process the subreaper of its descendants, so that those a worker leaves
// orphaned come back here, to be ended by kill_strays.
void become_subreaper();

// A descriptor that becomes readable when `pid` ends (invalid where the kernel has none).
UniqueFd open_pidfd(pid_t pid);

// Kills (SIGKILL) the worker's process group and the worker itself.
void kill_worker(pid_t pid);

// Kills and reaps every child of this process that it did not fork itself through
// fork_process (orphans of workers, handed here as their subreaper), until none is left.
// Returns how many it ended. Does nothing in a process that is not a subreaper.
uint64_t kill_strays();

}  // namespace kelp_host::process
