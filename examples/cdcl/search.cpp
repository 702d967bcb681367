/*
 * Runs the solving loop until an answer or a limit is reached. Each round propagates; a conflict
 * is analyzed, backtracked and learned from, in that order, because analysis reads the assignments
 * that backtracking removes. Without a conflict, a restart or reduction happens if due, and then a
 * new decision opens a level.
 */
#include "search.h"

#include <time.h>

namespace cdcl {

namespace {

constexpr uint64_t kClockEvery = 256;  // conflicts between reads of the clock

uint64_t monotonic_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000000U + static_cast<uint64_t>(now.tv_nsec);
}

// Dividing first detects overflow without causing it: 2^63 times 2 gives UINT64_MAX.
uint64_t saturating_product(uint64_t a, uint64_t b) { return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b; }

// Learns the clause analyze() left in solver.learned, after the backjump: a unit at level 0,
// otherwise a clause that asserts its first literal at once.
void learn(Solver& solver, uint32_t glue) {
  const kelp::Vec<uint32_t>& learned = solver.learned;
  // A unit has no second literal to watch; analyze() returned level 0 for it, so the assignment is
  // permanent.
  if (learned.size() == 1) {
    assign(solver, learned[0], kNone);
    return;
  }
  const uint32_t clause =
      add_clause(solver, learned.data(), static_cast<uint32_t>(learned.size()), kLearned | (glue << kGlueShift));
  solver.learned_clauses.push(clause);
  assign(solver, learned[0], clause);
}

}  // namespace

Answer search(Solver& solver, const Settings& settings) {
  if (solver.inconsistent) return Answer::unsatisfiable;
  solver.decay = static_cast<double>(settings.decay_per_mille) / 1000;
  const uint64_t start = monotonic_ns();
  const uint64_t time_limit_ns = saturating_product(settings.time_limit_ms, 1000000);
  // An interval of 100 gives restarts after 100, 100, 200, 100 conflicts and so on.
  uint64_t restart_at = saturating_product(settings.restart_interval, luby(0));
  uint64_t since_restart = 0;
  uint64_t reduce_at = settings.reduce_interval;
  uint64_t reduce_gap = settings.reduce_interval;
  for (;;) {
    const uint32_t conflict = propagate(solver);
    if (conflict != kNone) {
      ++solver.conflicts;
      // With no decision left to undo, the clauses themselves contradict each other.
      if (solver.level() == 0) return Answer::unsatisfiable;
      uint32_t glue = 0;
      const uint32_t backjump = analyze(solver, conflict, glue);
      backtrack(solver, backjump);
      learn(solver, glue);
      decay_activities(solver);
      ++since_restart;
      if (solver.conflicts >= settings.max_conflicts) return Answer::unknown;
      if (solver.conflicts % kClockEvery == 0 && monotonic_ns() - start > time_limit_ns) return Answer::unknown;
      continue;
    }
    // An interval of 0 makes restart_at 0, so without the first test every round would restart.
    if (settings.restart_interval != 0 && since_restart >= restart_at) {
      backtrack(solver, 0);
      ++solver.restarts;
      since_restart = 0;
      restart_at = saturating_product(settings.restart_interval, luby(solver.restarts));
    }
    if (solver.conflicts >= reduce_at) {
      reduce(solver);
      // A sum smaller than its operand has wrapped, so the gap saturates.
      reduce_gap =
          reduce_gap + settings.reduce_increment < reduce_gap ? UINT64_MAX : reduce_gap + settings.reduce_increment;
      reduce_at = solver.conflicts + reduce_gap > solver.conflicts ? solver.conflicts + reduce_gap : UINT64_MAX;
    }
    const uint32_t decision = next_decision(solver);
    if (decision == kNone) return Answer::satisfiable;
    ++solver.decisions;
    // Recorded before the decision is assigned, so that backtrack() removes the decision along
    // with its consequences.
    solver.level_starts.push(static_cast<uint32_t>(solver.trail.size()));
    assign(solver, decision, kNone);
  }
}

}  // namespace cdcl
