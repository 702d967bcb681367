// The host's solution callback and the discipline of invoking it.
#pragma once

#include "challenges/satisfiability/challenge.h"
#include "kelp/plugin_abi.h"
#include "support/error.h"

namespace kelp_algorithms {

struct SolutionCallback {
  void* data;
  const kelp_callback_ops* ops;
};

// Hands `solution` to the host's invocation routine (entry at byte offset 40), releases the
// solution once the routine returns, and releases and ignores any error it returned.
inline void report(const SolutionCallback& callback, kelp_challenges::satisfiability::Solution solution) {
  auto invoke = reinterpret_cast<kelp_support::ErrorHandle (*)(void*, const void*)>(callback.ops->invoke);
  kelp_support::ErrorHandle error = invoke(callback.data, &solution);
  solution.assignment = kelp_support::Vec<uint8_t>();  // released before the result is looked at
  kelp_support::release_error(error);
}

}  // namespace kelp_algorithms
