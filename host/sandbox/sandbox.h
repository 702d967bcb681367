// The sandbox of a plugin call, set up in the worker once the plugin is loaded and the call's
// records are built, so that only the call itself runs under it: resource limits, then a
// seccomp filter that allows what a solver needs and traps everything else.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace kelp_host::sandbox {

// The exit status of a worker whose plugin made a system call that the filter denies; the
// worker's standard error then ends with `denied_line(name)`.
inline constexpr int kDeniedStatus = 88;
inline constexpr const char* kDeniedPrefix = "kelp sandbox: denied system call ";

// The descriptors a worker writes to: its output, its error stream and its result channel,
// which it moves to 3 (see isolate_worker).
inline constexpr std::initializer_list<int> kWorkerWriteFds = {1, 2, 3};

struct Limits {
  uint64_t address_space_bytes = uint64_t{4} << 30;  // RLIMIT_AS; 0: none
  uint64_t cpu_seconds = 0;                          // RLIMIT_CPU; 0: none
};

// Whether this is a sanitizer build (its runtimes read /proc and cannot take an address-space
// limit).
bool sanitized_build();

// Applies the limits, no file may be written (RLIMIT_FSIZE 0) and no process made
// (RLIMIT_NPROC 0). Returns what could not be applied, one phrase each.
std::vector<std::string> apply_limits(const Limits& limits);

// Resolves the names of the system calls, which a denied call's report needs, and compiles the
// filter for kWorkerWriteFds; done once per process, so that a runner that forks a worker per
// call does it before the forks.
void prepare();

// Installs the filter in the calling process (for good: it cannot be lifted). `write_fds` are
// the descriptors the process may write to. Returns what the kernel refused, or "".
std::string install_filter(std::initializer_list<int> write_fds);

// The name of a denied call as the worker's last line on standard error gives it, if any.
std::string denied_call(const std::string& err);

}  // namespace kelp_host::sandbox
