#include "kelp-algorithms/src/satisfiability/brindle/occurrence_index.h"

#include "kelp-algorithms/src/satisfiability/brindle/literal.h"

namespace kelp_algorithms::satisfiability::brindle {

OccurrenceIndex OccurrenceIndex::build(const kelp_support::Vec<int32_t>& literals,
                                       const kelp_support::Vec<uint64_t>& clause_starts, uint64_t variable_count) {
  using kelp_support::Vec;
  const uint64_t clause_count = clause_starts.size() - 1;
  OccurrenceIndex index;
  if (variable_count == UINT64_MAX) kelp_support::detail::capacity_overflow(kelp_support::SourceLocation::current());
  index.starts_ = Vec<uint64_t>::zeroed(variable_count + 1);

  // First pass: count each (variable, clause) pair once. `mark[v]` is 1 + the last clause
  // counted for v; in the second pass it is v's write position.
  Vec<uint64_t> mark = Vec<uint64_t>::zeroed(variable_count);
  for (uint64_t c = 0; c < clause_count; ++c) {
    for (uint64_t i = clause_starts[c]; i < clause_starts[c + 1]; ++i) {
      const uint64_t v = variable_of(literals[i]);
      if (mark[v] == c + 1) continue;
      mark[v] = c + 1;
      ++index.starts_[v + 1];
    }
  }
  for (uint64_t v = 0; v < variable_count; ++v) index.starts_[v + 1] += index.starts_[v];

  // Second pass: clauses come in increasing order, so a repeat within clause c is exactly the
  // case where v's latest entry is already c.
  index.clauses_ = Vec<uint64_t>::zeroed(index.starts_[variable_count]);
  for (uint64_t v = 0; v < variable_count; ++v) mark[v] = index.starts_[v];
  for (uint64_t c = 0; c < clause_count; ++c) {
    for (uint64_t i = clause_starts[c]; i < clause_starts[c + 1]; ++i) {
      const uint64_t v = variable_of(literals[i]);
      const uint64_t position = mark[v];
      if (position != index.starts_[v] && index.clauses_[position - 1] == c) continue;
      index.clauses_[position] = c;
      mark[v] = position + 1;
    }
  }
  return index;
}

}  // namespace kelp_algorithms::satisfiability::brindle
