#include "bench/brindle/previous/walksat.h"

#include "kelp/plugin.h"
#include "random/draws.h"

namespace brindle_previous {
using kelp_algorithms::satisfiability::brindle::literal_holds;
using kelp_algorithms::satisfiability::brindle::variable_of;

using kelp_challenges::satisfiability::Challenge;
using kelp_support::Vec;

template <class Index>
bool BasicWalkSAT<Index>::fits(const Challenge& challenge) noexcept {
  const uint64_t clause_count = challenge.clauses.size();
  if (clause_count > UnsatClauseList<Index>::kMaxClauses) return false;
  // Cells: a word and the literals of every clause; with them the occurrence entries and
  // their starts stay below the top bit too. Each bound is checked before the sum grows past
  // it, so the sum cannot wrap.
  const uint64_t most_cells = kRepeats<Index> - 1;
  uint64_t cells = clause_count;
  for (const auto& clause : challenge.clauses) {
    if (clause.size() > most_cells - cells) return false;
    cells += clause.size();
  }
  return true;
}

template <class Index>
BasicWalkSAT<Index> BasicWalkSAT<Index>::create(const Challenge& challenge) {
  const Vec<kelp_challenges::satisfiability::Clause>& clauses = challenge.clauses;
  const uint64_t clause_count = clauses.size();
  BasicWalkSAT state(kelp::solver_generator(challenge));
  if (!fits(challenge)) kelp_support::detail::capacity_overflow(kelp_support::SourceLocation::current());
  state.variable_count_ = challenge.variable_count;
  const uint64_t n = state.variable_count_;

  state.assignment_ = Vec<uint8_t>::with_capacity(n);
  for (uint64_t v = 0; v < n; ++v) state.assignment_.push(kelp_random::draw_bernoulli(state.rng_, 0.5) ? 1 : 0);
  state.scores_ = Vec<int32_t>::zeroed(n);
  state.last_flip_ = Vec<uint64_t>::zeroed(n);

  // Where each clause is kept: grouped by the smallest variable that it names, in clause
  // order within a group. Clauses that name no variable below the count (a literal out of
  // range is found by the flags below) come last. A counting sort; last_flip_, zero and one
  // word per variable, holds the groups' counts meanwhile.
  state.location_of_ = Vec<Index>::zeroed(clause_count);
  state.clause_at_ = Vec<Index>::zeroed(clause_count);
  uint64_t* const group_starts = state.last_flip_.data();
  Vec<Index>& location_of = state.location_of_;
  // Meanwhile location_of holds each clause's group: a variable, below 2^31, or kLast.
  constexpr Index kLast = Index{1} << (8 * sizeof(Index) - 1);
  for (uint64_t c = 0; c < clause_count; ++c) {
    uint64_t group = n;
    for (const int32_t literal : clauses[c]) {
      const uint64_t v = variable_of(literal);
      group = v < group ? v : group;
    }
    location_of[c] = group < n ? static_cast<Index>(group) : kLast;
    if (group < n) ++group_starts[group];
  }
  uint64_t start = 0;
  for (uint64_t v = 0; v < n; ++v) {
    const uint64_t count = group_starts[v];
    group_starts[v] = start;
    start += count;
  }
  for (uint64_t c = 0; c < clause_count; ++c) {
    const Index group = location_of[c];
    const uint64_t location = group != kLast ? group_starts[group]++ : start++;
    location_of[c] = static_cast<Index>(location);
    state.clause_at_[location] = static_cast<Index>(c);
  }
  for (uint64_t v = 0; v < n; ++v) group_starts[v] = 0;

  state.blocks_ = ClauseBlocks<Index>::create(clauses, location_of, UnsatClauseList<Index>::kUnlisted);
  state.unsat_clauses_ = UnsatClauseList<Index>::create(clause_count);
  for (uint64_t c = 0; c < clause_count; ++c) {
    bool satisfied = false;
    // Every literal is evaluated, also after a true one: this is where each is checked.
    for (const int32_t literal : clauses[c])
      satisfied |= literal_holds(literal, state.assignment_[variable_of(literal)]);
    if (!satisfied) state.unsat_clauses_.append(state.blocks_.layout(), location_of[c]);
  }

  state.occurrences_ = OccurrenceIndex<Index>::build(clauses, location_of, n);
  return state;
}

template class BasicWalkSAT<uint32_t>;
template class BasicWalkSAT<uint64_t>;

}  // namespace brindle_previous
