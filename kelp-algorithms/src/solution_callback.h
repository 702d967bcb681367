// The host's solution callback and the discipline of invoking it.
#pragma once

#include "../../challenges/satisfiability/challenge.h"
#include "../../include/kelp/plugin_abi.h"
#include "../../support/error.h"

namespace kelp_algorithms {

struct SolutionCallback {
  void* data;
  const kelp_callback_ops* ops;
};

// Hands `solution` to the host's invocation routine (entry at byte offset 40), releases the
// solution once the routine returns, and releases and ignores any error it returned.
static_assert(sizeof(kelp_challenges::satisfiability::Solution) == sizeof(kelp_solution));

inline void report(const SolutionCallback& callback, kelp_challenges::satisfiability::Solution solution) {
  kelp_error* result = callback.ops->invoke(callback.data, reinterpret_cast<const kelp_solution*>(&solution));
  solution.assignment = kelp_support::Vec<uint8_t>();  // released before the result is looked at
  kelp_support::release_error(reinterpret_cast<kelp_support::ErrorHandle>(result));
}

// Claims that the challenge has no satisfying assignment, where the host's table carries the
// claim routine (its first entry the marker); releases and ignores any error it returns.
// Returns whether the host took the claim: false leaves the table's other entries unread.
inline bool report_unsatisfiable(const SolutionCallback& callback) {
  const auto marker = reinterpret_cast<uintptr_t>(callback.ops->reserved[0]);
  if ((marker >> 8U) != (KELP_CLAIMS_MARKER(0) >> 8U) || (marker & 0xffU) < 1) return false;
  const auto* claims = reinterpret_cast<const kelp_callback_ops_claims*>(callback.ops);
  kelp_support::release_error(reinterpret_cast<kelp_support::ErrorHandle>(claims->unsatisfiable(callback.data)));
  return true;
}

}  // namespace kelp_algorithms
