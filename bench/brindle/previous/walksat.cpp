/*
 * Builds the search state from a challenge in one pass of dependent steps. The clauses are
 * flattened first, then an assignment is drawn, and evaluating the clauses under it gives the
 * flags and the list. The occurrence index comes last, because it uses variable indices unchecked
 * and relies on that evaluation having checked them.
 */
#include "bench/brindle/previous/walksat.h"

#include "random/draws.h"

namespace brindle_previous {
using kelp_algorithms::satisfiability::brindle::variable_of;

using kelp_challenges::satisfiability::Challenge;
using kelp_support::Vec;

namespace {

// Starts at byte 7 so that byte 0 ends up lowest: seed bytes 0, 1, ..., 7 give 0x0706050403020100.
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
  for (const auto& clause : clauses) {
    // Compares against the room left before adding, so the sum itself cannot wrap.
    if (clause.size() > UINT64_MAX - literal_count)
      kelp_support::detail::capacity_overflow(kelp_support::SourceLocation::current());
    literal_count += clause.size();
  }
  if (clause_count == UINT64_MAX) kelp_support::detail::capacity_overflow(kelp_support::SourceLocation::current());
  state.literals_ = Vec<int32_t>::with_capacity(literal_count);
  state.clause_starts_ = Vec<uint64_t>::with_capacity(clause_count + 1);
  state.clause_starts_.push(0);
  state.uniform_length_ = true;
  // The first clause sets the length the others are compared with. If all have 3 literals, clause
  // 2 starts at 2 * 3 = 6 without the table; one clause of another length keeps the table in use.
  state.clause_length_ = clause_count != 0 ? clauses[0].size() : 0;
  for (const auto& clause : clauses) {
    for (const int32_t literal : clause) state.literals_.push(literal);
    state.clause_starts_.push(state.literals_.size());
    state.uniform_length_ = state.uniform_length_ && clause.size() == state.clause_length_;
  }
  state.variable_count_ = challenge.variable_count;

  state.assignment_ = Vec<uint8_t>::with_capacity(state.variable_count_);
  for (uint64_t v = 0; v < state.variable_count_; ++v) {
    state.assignment_.push(kelp_random::draw_bernoulli(state.rng_, 0.5) ? 1 : 0);
  }

  state.sat_flags_ = Vec<uint32_t>::zeroed(clause_count);
  state.scores_ = Vec<int32_t>::zeroed(state.variable_count_);
  state.last_flip_ = Vec<uint64_t>::zeroed(state.variable_count_);
  state.unsat_clauses_ = UnsatClauseList::create(clause_count);

  for (uint64_t c = 0; c < clause_count; ++c) {
    bool satisfied = false;
    // Every literal is evaluated, also after a true one: this is where each is checked.
    for (uint64_t i = state.first_literal(c); i < state.first_literal(c + 1); ++i) {
      const int32_t literal = state.literals_[i];
      satisfied |= literal_holds(literal, state.assignment_[variable_of(literal)]);
    }
    state.sat_flags_[c] = satisfied ? 1 : 0;
    // Appending in clause order makes the initial list ascending. A clause without literals stays
    // unsatisfied and is listed too.
    if (!satisfied) state.unsat_clauses_.append(c);
  }

  state.occurrences_ = OccurrenceIndex::build(state.literals_, state.clause_starts_, state.variable_count_);
  // Released only now, since building the index reads the table.
  if (state.uniform_length_) state.clause_starts_ = Vec<uint64_t>();  // first_literal needs no table then
  return state;
}

}  // namespace brindle_previous
