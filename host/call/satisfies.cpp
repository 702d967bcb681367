/*
 * Decides whether an assignment makes at least one literal of every clause true, stopping at the
 * first clause with none.
 */
#include "host/call/satisfies.h"

namespace kelp_host::call {

bool satisfies(const ClauseList& clauses, const std::vector<uint8_t>& assignment, uint64_t* first_unsatisfied) {
  for (uint64_t c = 0; c < clauses.size(); ++c) {
    bool satisfied = false;
    for (int32_t literal : clauses[c]) {
      uint64_t variable = literal < 0 ? -static_cast<int64_t>(literal) : literal;
      // Literal 0, or one past the assignment's end, cannot satisfy; skipping it keeps the index
      // in range.
      if (variable == 0 || variable > assignment.size()) continue;
      if ((assignment[variable - 1] != 0) == (literal > 0)) {
        satisfied = true;
        break;
      }
    }
    if (!satisfied) {
      if (first_unsatisfied != nullptr) *first_unsatisfied = c;
      return false;
    }
  }
  return true;
}

}  // namespace kelp_host::call
