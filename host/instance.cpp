/*
 * Finds the first literal, clause by clause, that is zero or names a variable beyond the
 * instance's count; no result means all are in range.
 */
#include "host/instance.h"

namespace kelp_host {

std::optional<LiteralPosition> first_literal_out_of_range(const Instance& instance) {
  for (uint64_t c = 0; c < instance.clauses.size(); ++c) {
    const auto& clause = instance.clauses[c];
    for (uint64_t k = 0; k < clause.size(); ++k) {
      // Widened before negating, since the lowest 32-bit value has no positive counterpart in 32
      // bits.
      int64_t literal = clause[k];
      uint64_t magnitude = literal < 0 ? static_cast<uint64_t>(-literal) : static_cast<uint64_t>(literal);
      if (magnitude == 0 || magnitude > instance.variable_count) return LiteralPosition{c, k};
    }
  }
  return std::nullopt;
}

}  // namespace kelp_host
