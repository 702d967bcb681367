/*
 * Turns a conflict into a learned clause and undoes assignments. analyze() walks the trail
 * backwards, replacing current-level literals by their reasons until one is left, has redundant()
 * shorten the result, and leaves it in solver.learned with the backjump level as return value. The
 * caller then backtracks to that level before it adds the clause, whose first two places become
 * the watches. The seen marks are shared by both steps and are all zero again when analyze()
 * returns.
 */
#include "solver.h"

namespace cdcl {

namespace {

// One bit for the level modulo 32: levels 3 and 35 both give 8. A clear bit proves a level absent
// from the clause; a set bit proves nothing, so it can only rule out a literal early.
uint32_t abstract_level(const Solver& solver, uint32_t variable) {
  return 1U << (solver.levels.data()[variable] & 31U);
}

void mark_used(Solver& solver, uint32_t clause) {
  uint32_t& flags = solver.arena.data()[clause + 1];
  if ((flags & kLearned) != 0) flags |= kUsed;
}

// Whether `literal` of the learned clause follows from the clause's other literals through
// reasons alone (recursive minimisation, with an explicit stack). Variables it proves are left
// seen, and listed in to_clear; on failure those of this attempt are unseen again.
bool redundant(Solver& solver, uint32_t literal, uint32_t levels_in_clause) {
  uint8_t* const seen = solver.seen.data();
  const uint64_t attempt = solver.to_clear.size();
  solver.stack.clear();
  solver.stack.push(literal);
  while (!solver.stack.empty()) {
    const uint32_t top = solver.stack.data()[solver.stack.size() - 1];
    solver.stack.pop();
    const uint32_t reason = solver.reasons.data()[top >> 1U];
    const uint32_t size = solver.arena.data()[reason];
    const uint32_t* literals = solver.clause_literals(reason);
    // Place 0 holds the literal this reason implied, so only the rest need proof.
    for (uint32_t k = 1; k < size; ++k) {
      const uint32_t other = literals[k];
      const uint32_t variable = other >> 1U;
      if (seen[variable] != 0 || solver.levels.data()[variable] == 0) continue;
      // A decision has no reason to expand, and a level absent from the clause has its own
      // decision behind it, which the clause cannot imply.
      if (solver.reasons.data()[variable] != kNone && (abstract_level(solver, variable) & levels_in_clause) != 0) {
        seen[variable] = 1;
        solver.stack.push(other);
        solver.to_clear.push(other);
        continue;
      }
      // Entries before `attempt` are the clause's own literals and earlier proofs, which must stay
      // marked.
      for (uint64_t i = attempt; i < solver.to_clear.size(); ++i) seen[solver.to_clear.data()[i] >> 1U] = 0;
      solver.to_clear.truncate(attempt);
      return false;
    }
  }
  return true;
}

}  // namespace

uint32_t analyze(Solver& solver, uint32_t conflict, uint32_t& glue) {
  uint8_t* const seen = solver.seen.data();
  const uint32_t* const levels = solver.levels.data();
  const uint32_t current = solver.level();
  kelp::Vec<uint32_t>& learned = solver.learned;
  learned.clear();
  learned.push(kNone);  // the asserting literal, found last

  uint32_t pending = 0;
  uint32_t implied = kNone;
  uint64_t index = solver.trail.size();
  uint32_t clause = conflict;
  do {
    mark_used(solver, clause);
    const uint32_t size = solver.arena.data()[clause];
    const uint32_t* literals = solver.clause_literals(clause);
    // The conflict clause is read whole; a reason is read from place 1, because place 0 is the
    // literal being replaced, whose mark is already cleared.
    for (uint32_t k = implied == kNone ? 0 : 1; k < size; ++k) {
      const uint32_t literal = literals[k];
      const uint32_t variable = literal >> 1U;
      if (seen[variable] != 0 || levels[variable] == 0) continue;
      seen[variable] = 1;
      bump(solver, variable);
      if (levels[variable] >= current) {
        ++pending;
      } else {
        learned.push(literal);
      }
    }
    // Taking the latest marked assignment first means a literal is replaced only after everything
    // it helped to imply.
    do {
      --index;
    } while (seen[solver.trail[index] >> 1U] == 0);
    implied = solver.trail.data()[index];
    clause = solver.reasons.data()[implied >> 1U];
    seen[implied >> 1U] = 0;
    --pending;
  } while (pending > 0);
  learned[0] = implied ^ 1U;

  // Minimisation: drop each literal that the others imply.
  solver.to_clear.clear();
  uint32_t levels_in_clause = 0;
  for (uint64_t i = 1; i < learned.size(); ++i) {
    // Recorded before the clause is compacted, so that dropped literals get their marks cleared
    // too.
    solver.to_clear.push(learned.data()[i]);
    levels_in_clause |= abstract_level(solver, learned.data()[i] >> 1U);
  }
  uint64_t kept = 1;
  for (uint64_t i = 1; i < learned.size(); ++i) {
    const uint32_t literal = learned.data()[i];
    if (solver.reasons.data()[literal >> 1U] == kNone || !redundant(solver, literal, levels_in_clause)) {
      learned.data()[kept++] = literal;
    }
  }
  learned.truncate(kept);
  for (const uint32_t literal : solver.to_clear) seen[literal >> 1U] = 0;

  // The backjump level: the highest below the current, its literal moved to the second place.
  uint32_t backjump = 0;
  // With levels 7, 2, 5, 3 the level-5 literal moves to second place and 5 is returned; a unit
  // clause returns 0. Watching a lower level there could miss a propagation after a later
  // backtrack.
  if (learned.size() > 1) {
    uint64_t highest = 1;
    for (uint64_t i = 2; i < learned.size(); ++i) {
      if (levels[learned.data()[i] >> 1U] > levels[learned.data()[highest] >> 1U]) highest = i;
    }
    const uint32_t swap = learned.data()[1];
    learned.data()[1] = learned.data()[highest];
    learned.data()[highest] = swap;
    backjump = levels[learned.data()[1] >> 1U];
  }

  // Glue: the number of distinct levels among the literals.
  if (++solver.stamp == 0) {
    for (uint32_t& cell : solver.level_stamp) cell = 0;
    solver.stamp = 1;
  }
  glue = 0;
  for (const uint32_t literal : learned) {
    uint32_t& cell = solver.level_stamp[levels[literal >> 1U]];
    if (cell != solver.stamp) {
      cell = solver.stamp;
      ++glue;
    }
  }
  return backjump;
}

void backtrack(Solver& solver, uint32_t level) {
  if (solver.level() <= level) return;
  // The trail length when level + 1 was opened: with starts 4 and 9, backtracking to level 1 keeps
  // the first 9 literals.
  const uint32_t start = solver.level_starts[level];
  int8_t* const values = solver.values.data();
  for (uint64_t i = solver.trail.size(); i > start; --i) {
    const uint32_t literal = solver.trail.data()[i - 1];
    const uint32_t variable = literal >> 1U;
    values[literal] = 0;
    values[literal ^ 1U] = 0;
    solver.reasons.data()[variable] = kNone;
    // The saved sign makes next_decision() try the same value again.
    solver.phases.data()[variable] = static_cast<uint8_t>(literal & 1U);
    heap_insert(solver, variable);
  }
  solver.trail.truncate(start);
  solver.propagated = start;
  solver.level_starts.truncate(level);
}

}  // namespace cdcl
