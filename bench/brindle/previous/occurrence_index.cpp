#include "bench/brindle/previous/occurrence_index.h"

#include "kelp-algorithms/src/satisfiability/brindle/literal.h"

namespace brindle_previous {
using kelp_algorithms::satisfiability::brindle::variable_of;

namespace {

// Up to this length a clause finds its repeated variables by looking back over its own
// literals; longer ones use a mark per variable, so the work stays linear.
constexpr uint64_t kShortClause = 8;

}  // namespace

OccurrenceIndex OccurrenceIndex::build(const kelp_support::Vec<int32_t>& literals,
                                       const kelp_support::Vec<uint64_t>& clause_starts, uint64_t variable_count) {
  using kelp_support::Vec;
  const uint64_t clause_count = clause_starts.size() - 1;
  OccurrenceIndex index;
  if (variable_count == UINT64_MAX) kelp_support::detail::capacity_overflow(kelp_support::SourceLocation::current());
  index.starts_ = Vec<uint64_t>::zeroed(variable_count + 1);

  bool any_long = false;
  for (uint64_t c = 0; c < clause_count; ++c)
    any_long = any_long || clause_starts[c + 1] - clause_starts[c] > kShortClause;
  // For long clauses: the tag of the last clause (and pass) that named each variable.
  Vec<uint64_t> mark = any_long ? Vec<uint64_t>::zeroed(variable_count) : Vec<uint64_t>();

  // Calls visit(v) once for every variable that clause c names, in literal order of first
  // occurrence. `pass` (0 or 1) keeps the marks of the two passes apart.
  auto for_each_variable = [&](uint64_t c, uint64_t pass, auto&& visit) {
    const uint64_t first = clause_starts[c];
    const uint64_t end = clause_starts[c + 1];
    const bool short_clause = end - first <= kShortClause;
    const uint64_t tag = 1 + c + pass * clause_count;
    for (uint64_t i = first; i < end; ++i) {
      const uint64_t v = variable_of(literals[i]);
      if (short_clause) {
        bool repeated = false;
        for (uint64_t j = first; j < i; ++j) repeated = repeated || variable_of(literals[j]) == v;
        if (repeated) continue;
      } else {
        if (mark[v] == tag) continue;
        mark[v] = tag;
      }
      visit(v);
    }
  };

  // Count, then turn the counts into starts: starts_[v] = first entry of v.
  for (uint64_t c = 0; c < clause_count; ++c) for_each_variable(c, 0, [&](uint64_t v) { ++index.starts_[v + 1]; });
  for (uint64_t v = 0; v < variable_count; ++v) index.starts_[v + 1] += index.starts_[v];

  // Fill, advancing starts_[v] as v's write position; afterwards it holds the start of v + 1,
  // so shifting by one restores the starts. Clauses come in increasing order.
  index.clauses_ = Vec<uint64_t>::zeroed(index.starts_[variable_count]);
  for (uint64_t c = 0; c < clause_count; ++c) {
    for_each_variable(c, 1, [&](uint64_t v) { index.clauses_[index.starts_[v]++] = c; });
  }
  for (uint64_t v = variable_count; v > 0; --v) index.starts_[v] = index.starts_[v - 1];
  index.starts_[0] = 0;
  return index;
}

}  // namespace brindle_previous
