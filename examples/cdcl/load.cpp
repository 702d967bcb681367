/*
 * Builds the solver state from a challenge and stores clauses in the arena. load() first checks
 * the range of each literal and finds the largest variable, which sizes the arrays that the second
 * pass indexes. That pass reduces clauses to distinct literals: units go on the trail, longer
 * clauses go to add_clause(), and an empty clause or two opposite units set `inconsistent`. Units
 * are not applied to the other clauses here; they wait on the trail for the first propagate().
 */
#include "solver.h"

namespace cdcl {

namespace {

// Literal codes are 32-bit with kNone kept free, and arena offsets are 32-bit.
constexpr uint64_t kMaxVariables = 0x7FFFFFFFULL;
constexpr uint64_t kMaxArenaWords = UINT32_MAX - 1;

uint32_t largest_variable(const kelp::Challenge& challenge) {
  uint64_t largest = 0;
  const uint64_t clause_total = challenge.clauses.size();
  for (uint64_t c = 0; c < clause_total; ++c) {
    for (const int32_t literal : challenge.clauses[c]) {
      // Widened before negation because the magnitude of INT32_MIN, 2147483648, does not fit in
      // int32_t; it then fails the kMaxVariables test.
      const uint64_t magnitude =
          literal < 0 ? 0 - static_cast<uint64_t>(static_cast<int64_t>(literal)) : static_cast<uint64_t>(literal);
      if (magnitude == 0 || magnitude > challenge.variable_count || magnitude > kMaxVariables) {
        kelp::raise_formatted(
            kelp::SourceLocation::current(), "clause %llu: literal %d is out of range for %llu variables",
            static_cast<unsigned long long>(c), literal, static_cast<unsigned long long>(challenge.variable_count));
      }
      if (magnitude > largest) largest = magnitude;
    }
  }
  return static_cast<uint32_t>(largest);
}

}  // namespace

// Needs at least two literals, as the first two are watched, each with the other as its blocker.
// The result is the clause's arena offset: if a clause of 3 literals sits at 0, it takes 5 words
// and the next starts at 5.
uint32_t add_clause(Solver& solver, const uint32_t* literals, uint32_t size, uint32_t flags) {
  // Checked before the first push, so a full arena never holds half a clause and offsets fit in 32
  // bits.
  if (solver.arena.size() + kHeader + size > kMaxArenaWords) kelp::raise("the clause arena is full");
  const auto clause = static_cast<uint32_t>(solver.arena.size());
  solver.arena.push(size);
  solver.arena.push(flags);
  for (uint32_t k = 0; k < size; ++k) solver.arena.push(literals[k]);
  solver.watches[literals[0]].push(Watch{clause, literals[1]});
  solver.watches[literals[1]].push(Watch{clause, literals[0]});
  return clause;
}

Solver load(const kelp::Challenge& challenge) {
  Solver solver;
  const uint32_t variables = largest_variable(challenge);
  solver.variables = variables;
  // Variable v owns codes 2v and 2v + 1, so arrays indexed by literal are twice as long.
  const uint64_t literal_codes = 2 * static_cast<uint64_t>(variables);
  solver.values = kelp::Vec<int8_t>::zeroed(literal_codes);
  solver.watches = kelp::Vec<kelp::Vec<Watch>>::with_capacity(literal_codes);
  for (uint64_t l = 0; l < literal_codes; ++l) solver.watches.push(kelp::Vec<Watch>());
  solver.levels = kelp::Vec<uint32_t>::zeroed(variables);
  solver.reasons = kelp::Vec<uint32_t>::filled(variables, kNone);
  solver.phases = kelp::Vec<uint8_t>::filled(variables, 1);  // false first
  solver.seen = kelp::Vec<uint8_t>::zeroed(variables);
  solver.trail = kelp::Vec<uint32_t>::with_capacity(variables);
  // Levels run from 0 to the number of variables, hence one cell more.
  solver.level_stamp = kelp::Vec<uint32_t>::zeroed(static_cast<uint64_t>(variables) + 1);
  init_order(solver);

  // mark[code] = 1 + the number of the clause that last held the literal: a repeat is
  // dropped, a complement makes the clause a tautology.
  kelp::Vec<uint32_t> mark = kelp::Vec<uint32_t>::zeroed(literal_codes);
  kelp::Vec<uint32_t> literals;
  const uint64_t clause_total = challenge.clauses.size();
  for (uint64_t c = 0; c < clause_total && !solver.inconsistent; ++c) {
    // Stamps run from 1 to 4294967294, leaving 0 for "no clause yet". When they start again at 1
    // the old marks must go, or they would pass for this clause's.
    const auto stamp = static_cast<uint32_t>(c % (UINT32_MAX - 1)) + 1;
    if (stamp == 1) {
      for (uint32_t& cell : mark) cell = 0;  // a fresh round of stamps
    }
    literals.clear();
    bool tautology = false;
    for (const int32_t literal : challenge.clauses[c]) {
      const uint32_t variable =
          (literal < 0 ? static_cast<uint32_t>(-static_cast<int64_t>(literal)) : static_cast<uint32_t>(literal)) - 1;
      // Literal 3 becomes code 4 and literal -3 code 5, so flipping the low bit negates a literal.
      const uint32_t code = 2 * variable + (literal < 0 ? 1U : 0U);
      if (mark[code ^ 1U] == stamp) tautology = true;
      if (mark[code] == stamp) continue;
      mark[code] = stamp;
      literals.push(code);
    }
    if (tautology) continue;
    if (literals.empty()) {
      solver.inconsistent = true;
    } else if (literals.size() == 1) {
      const uint32_t unit = literals[0];
      // A false unit means its opposite was an earlier unit; a true one is a repeat and changes
      // nothing.
      if (solver.values[unit] < 0) solver.inconsistent = true;
      if (solver.values[unit] == 0) assign(solver, unit, kNone);
    } else {
      if (literals.size() > kMaxArenaWords) kelp::raise("a clause is too long");
      add_clause(solver, literals.data(), static_cast<uint32_t>(literals.size()), 0);
    }
  }
  return solver;
}

}  // namespace cdcl
