/*
 * Turns a CallPolicy into resource limits and applies them to the calling process before the
 * system-call filter, collecting refusals as text rather than stopping at one.
 */
#include "host/sandbox/call_policy.h"

#include <unistd.h>

#include <cmath>

namespace kelp_host::sandbox {

Limits call_limits(const CallPolicy& policy) {
  Limits limits;
  limits.address_space_bytes = policy.address_space_bytes;
  if (policy.timeout_seconds > 0) {
    // A 2.5 s deadline gives ceil(2.5) + 1 = 4 CPU seconds, and 4 * 4 + 60 = 76 for a reused
    // worker.
    limits.cpu_seconds = static_cast<uint64_t>(std::ceil(policy.timeout_seconds)) + 1;
    if (policy.reused_worker) limits.cpu_seconds = limits.cpu_seconds * 4 + 60;
  }
  return limits;
}

Entered enter_call_sandbox(const CallPolicy& policy) {
  Entered entered;
  entered.refused = apply_limits(call_limits(policy));
  std::string refused = policy.result_fd == 3 ? install_filter(kWorkerWriteFds)
                                              : install_filter({STDOUT_FILENO, STDERR_FILENO, policy.result_fd});
  entered.filtered = refused.empty();
  if (!refused.empty()) entered.refused.push_back(refused);
  return entered;
}

}  // namespace kelp_host::sandbox
