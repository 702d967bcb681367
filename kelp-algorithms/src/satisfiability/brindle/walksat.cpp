#include "kelp-algorithms/src/satisfiability/brindle/walksat.h"

#include "random/draws.h"

namespace kelp_algorithms::satisfiability::brindle {

using kelp_challenges::satisfiability::Challenge;
using kelp_support::Vec;

namespace {

uint64_t seed_word(const uint8_t (&seed)[32]) {
  uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | seed[i];
  return value;
}

}  // namespace

WalkSAT WalkSAT::create(const Challenge& challenge) {
  const Vec<kelp_challenges::satisfiability::Clause>& clauses = challenge.clauses;
  const uint64_t clause_count = clauses.size();
  WalkSAT state(kelp_random::ChaChaGenerator::from_seed_u64(seed_word(challenge.seed)));

  uint64_t literal_count = 0;
  state.uniform_length_ = true;
  state.clause_length_ = clause_count != 0 ? clauses[0].size() : 0;
  for (const auto& clause : clauses) {
    if (clause.size() > UINT64_MAX - literal_count)
      kelp_support::detail::capacity_overflow(kelp_support::SourceLocation::current());
    literal_count += clause.size();
    state.uniform_length_ = state.uniform_length_ && clause.size() == state.clause_length_;
  }
  if (clause_count == UINT64_MAX) kelp_support::detail::capacity_overflow(kelp_support::SourceLocation::current());
  state.variable_count_ = challenge.variable_count;
  const uint64_t n = state.variable_count_;

  state.assignment_ = Vec<uint8_t>::with_capacity(n);
  for (uint64_t v = 0; v < n; ++v) state.assignment_.push(kelp_random::draw_bernoulli(state.rng_, 0.5) ? 1 : 0);
  state.scores_ = Vec<int32_t>::zeroed(n);
  state.last_flip_ = Vec<uint64_t>::zeroed(n);

  // Where each clause is kept: grouped by the smallest variable that it names, in clause
  // order within a group, so that a flip finds the clauses its variable leads side by side.
  // Clauses that name no variable below the count (a literal out of range is found by the
  // flags below) come last. A counting sort; last_flip_, zero and one word per variable,
  // holds the groups' counts meanwhile.
  state.location_of_ = Vec<uint64_t>::zeroed(clause_count);
  state.clause_at_ = Vec<uint64_t>::zeroed(clause_count);
  uint64_t* const group_starts = state.last_flip_.data();
  for (uint64_t c = 0; c < clause_count; ++c) {
    uint64_t group = n;
    for (const int32_t literal : clauses[c]) {
      const uint64_t v = variable_of(literal);
      group = v < group ? v : group;
    }
    state.location_of_[c] = group;
    if (group < n) ++group_starts[group];
  }
  uint64_t start = 0;
  for (uint64_t v = 0; v < n; ++v) {
    const uint64_t count = group_starts[v];
    group_starts[v] = start;
    start += count;
  }
  for (uint64_t c = 0; c < clause_count; ++c) {
    const uint64_t group = state.location_of_[c];
    const uint64_t location = group < n ? group_starts[group]++ : start++;
    state.location_of_[c] = location;
    state.clause_at_[location] = c;
  }
  for (uint64_t v = 0; v < n; ++v) group_starts[v] = 0;

  // The copy, written by location while the challenge is read in clause order.
  if (!state.uniform_length_) {
    state.clause_starts_ = Vec<uint64_t>::zeroed(clause_count + 1);
    for (uint64_t c = 0; c < clause_count; ++c) state.clause_starts_[state.location_of_[c] + 1] = clauses[c].size();
    for (uint64_t p = 0; p < clause_count; ++p) state.clause_starts_[p + 1] += state.clause_starts_[p];
  }
  state.literals_ = Vec<int32_t>::zeroed(literal_count);
  for (uint64_t c = 0; c < clause_count; ++c) {
    const uint64_t first = state.first_literal(state.location_of_[c]);
    for (uint64_t k = 0; k < clauses[c].size(); ++k) state.literals_[first + k] = clauses[c][k];
  }

  state.unsat_clauses_ = UnsatClauseList::create(clause_count);
  for (uint64_t c = 0; c < clause_count; ++c) {
    bool satisfied = false;
    // Every literal is evaluated, also after a true one: this is where each is checked.
    for (const int32_t literal : clauses[c])
      satisfied |= literal_holds(literal, state.assignment_[variable_of(literal)]);
    if (!satisfied) state.unsat_clauses_.append(state.location_of_[c]);
  }

  state.occurrences_ = OccurrenceIndex::build(clauses, state.location_of_, n);
  return state;
}

}  // namespace kelp_algorithms::satisfiability::brindle
