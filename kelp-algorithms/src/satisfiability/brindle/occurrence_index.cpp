#include "kelp-algorithms/src/satisfiability/brindle/occurrence_index.h"

#include "kelp-algorithms/src/satisfiability/brindle/literal.h"

namespace kelp_algorithms::satisfiability::brindle {

namespace {

// Up to this length a clause finds its repeated variables by looking back over its own
// literals; longer ones use a mark per variable, so the work stays linear.
constexpr uint64_t kShortClause = 8;

}  // namespace

template <class Index>
OccurrenceIndex<Index> OccurrenceIndex<Index>::build(const kelp::Vec<kelp::Vec<int32_t>>& clauses,
                                                     const kelp::Vec<Index>& location_of, uint64_t variable_count) {
  using kelp::Vec;
  const uint64_t clause_count = location_of.size();
  OccurrenceIndex index;
  if (variable_count == UINT64_MAX) kelp_support::detail::capacity_overflow(kelp::SourceLocation::current());
  index.starts_ = Vec<Index>::zeroed(variable_count + 1);

  bool any_long = false;
  for (const auto& clause : clauses) any_long = any_long || clause.size() > kShortClause;
  // For long clauses: the tag of the last clause (and pass) that named each variable.
  Vec<uint64_t> mark = any_long ? Vec<uint64_t>::zeroed(variable_count) : Vec<uint64_t>();

  // Calls visit(v) once for every variable v that clause c names, in literal order. `pass`
  // (0 or 1) keeps the marks of the passes apart. Inlined into each pass: it runs once per
  // clause.
  auto for_each_variable = [&](uint64_t c, uint64_t pass, auto&& visit) __attribute__((always_inline)) {
    const kelp::Vec<int32_t>& literals = clauses[c];
    const uint64_t end = literals.size();
    const bool short_clause = end <= kShortClause;
    const uint64_t tag = 1 + c + pass * clause_count;
    for (uint64_t i = 0; i < end; ++i) {
      const uint64_t v = variable_of(literals[i]);
      if (short_clause) {
        bool repeated = false;
        for (uint64_t j = 0; j < i; ++j) repeated = repeated || variable_of(literals[j]) == v;
        if (repeated) continue;
      } else {
        if (mark[v] == tag) continue;
        mark[v] = tag;
      }
      visit(v);
    }
  };

  // Both passes below update a word per literal at random over large arrays: ask for the
  // lines a few clauses ahead (the starts first, then the entries that they point to).
  // Only hints, so a stale start does no harm.
  const auto ask_ahead = [&](uint64_t c, auto&& address_of) {
    if (c >= clause_count) return;
    for (const int32_t literal : clauses[c]) __builtin_prefetch(address_of(variable_of(literal)));
  };
  constexpr uint64_t kAhead = 8;

  // Count, then turn the counts into starts: starts_[v] = first entry of v.
  for (uint64_t c = 0; c < clause_count; ++c) {
    ask_ahead(c + kAhead, [&](uint64_t v) { return index.starts_.data() + v + 1; });
    for_each_variable(c, 0, [&](uint64_t v) { ++index.starts_[v + 1]; });
  }
  for (uint64_t v = 0; v < variable_count; ++v) index.starts_[v + 1] += index.starts_[v];

  // Fill, advancing starts_[v] as v's write position; afterwards it holds the start of v + 1,
  // so shifting by one restores the starts. Clauses come in increasing order.
  index.entries_ = Vec<Index>::zeroed(index.starts_[variable_count]);
  for (uint64_t c = 0; c < clause_count; ++c) {
    ask_ahead(c + 2 * kAhead, [&](uint64_t v) { return index.starts_.data() + v; });
    ask_ahead(c + kAhead, [&](uint64_t v) { return index.entries_.data() + index.starts_.data()[v]; });
    const Index entry = location_of[c];
    for_each_variable(c, 1, [&](uint64_t v) { index.entries_[index.starts_[v]++] = entry; });
  }
  for (uint64_t v = variable_count; v > 0; --v) index.starts_[v] = index.starts_[v - 1];
  index.starts_[0] = 0;
  return index;
}

template class OccurrenceIndex<uint32_t>;
template class OccurrenceIndex<uint64_t>;

}  // namespace kelp_algorithms::satisfiability::brindle
