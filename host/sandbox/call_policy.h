// The policy of a plugin call's sandbox: which limits a call runs under, and the order in which
// a worker puts them up (limits, then the system-call filter).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/sandbox/sandbox.h"

namespace kelp_host::sandbox {

struct CallPolicy {
  uint64_t address_space_bytes = uint64_t{4} << 30;  // 0: none
  double timeout_seconds = 0;                        // the runner's deadline; 0: none
  bool reused_worker = false;                        // the worker makes many calls in a row
  int result_fd = 3;                                 // the worker's result channel
};

// The limits of a call: a CPU-time limit a little above the runner's deadline, and for a
// worker that makes many calls room for many (it retires before a call could meet it).
Limits call_limits(const CallPolicy& policy);

struct Entered {
  std::vector<std::string> refused;  // what the kernel refused, one phrase each
  bool filtered = false;             // the system-call filter is in
};

// Puts the call's sandbox up in the calling process, for good.
Entered enter_call_sandbox(const CallPolicy& policy);

}  // namespace kelp_host::sandbox
