// The isolation a process enters before it loads a plugin, so that the plugin's load-time code
// (ELF constructors, the threads they start, `help`) is contained as its calls are: its own user,
// PID, network, mount, IPC and UTS namespaces; a file view that holds only the system's
// libraries and the plugin, read-only, with no /proc (no other process's descriptors) and nothing
// writable (the folders of the instance files it reads besides); no capabilities; no_new_privs; and a policy of system
// calls that refuses what no loader needs (programs, tracing, other namespaces, sockets), installed for every thread.
#pragma once

#include <string>
#include <vector>

namespace kelp_host::sandbox {

struct LoadIsolation {
  std::vector<std::string> refused;  // what the kernel refused, one phrase each
  bool viewed = false;               // the read-only file view is in place
  bool own_pid_namespace = false;    // the process is in a PID namespace of its own making
};

// In a freshly forked process with one thread, before the plugin at `plugin_path` (as the user
// gave it, relative to the working folder or not) is loaded. The PID namespace takes effect for
// children only, so the process forks again: this process waits, with no descriptor open, and
// ends as the worker ended. With `caller_first` the caller returns as the first process of the
// namespace (a bench worker, which forks the processes that call, and puts a plugin's claim of
// unsatisfiability to a solver from the system: it may run programs, and has a /tmp of the
// namespace's own); otherwise a first
// process that only reaps is put in between, since the first ignores the signals it sends
// itself (abort's). The end of the first ends every process in the namespace. Mechanisms the
// kernel refuses are left out and named; the others hold.
// `readable` names files the process reads after loading (a sweep's instance files): their
// folders are in the view too, read-only.
LoadIsolation enter_load_isolation(const std::string& plugin_path, bool caller_first,
                                   const std::vector<std::string>& readable = {});

// Once the plugin has loaded: ends every process its load-time code started (in the PID
// namespace: nothing outside it is touched), and reaps those that were this process's.
void end_load_time_processes(const LoadIsolation& isolation);

}  // namespace kelp_host::sandbox
