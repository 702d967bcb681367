// The solver's whole state as flat arrays, and the small operations every technique shares.
//
// Literals are codes 2v + s for the 0-based variable v, s = 1 for the negative literal, so a
// literal's complement is code ^ 1. Clauses live in one arena of 32-bit words: a header (size,
// flags) and then the literals; a clause is named by the offset of its header. The two watched
// literals of a clause are always its first two.
#pragma once

#include <cstdint>

#include "kelp/plugin.h"

namespace cdcl {

constexpr uint32_t kNone = UINT32_MAX;  // no reason, no clause, no literal
constexpr uint32_t kHeader = 2;         // words before a clause's literals
constexpr uint32_t kLearned = 1;        // flag bits in the header's second word
constexpr uint32_t kGarbage = 2;
constexpr uint32_t kUsed = 4;
constexpr uint32_t kGlueShift = 8;  // the learned clause's glue (distinct decision levels) above the flags

struct Watch {
  uint32_t clause;
  uint32_t blocker;  // another literal of the clause: when it is true the clause is not visited
};

struct Solver {
  uint32_t variables = 0;  // searched: 1 + the largest variable a clause names
  bool inconsistent = false;

  kelp::Vec<uint32_t> arena;
  kelp::Vec<uint32_t> learned_clauses;  // offsets of the learned clauses not yet collected
  kelp::Vec<kelp::Vec<Watch>> watches;  // per literal: the clauses that watch it

  kelp::Vec<int8_t> values;     // per literal: 1 true, -1 false, 0 unassigned
  kelp::Vec<uint32_t> levels;   // per variable
  kelp::Vec<uint32_t> reasons;  // per variable: the clause that implied it, or kNone
  kelp::Vec<uint8_t> phases;    // per variable: the sign bit it last had (saved phase)
  kelp::Vec<uint32_t> trail;    // reserved for every variable: pushes never move it
  uint64_t propagated = 0;      // trail entries whose consequences are drawn
  kelp::Vec<uint32_t> level_starts;

  // Variable order: activities in a binary max-heap.
  kelp::Vec<double> activity;
  double increment = 1;
  double decay = 0.95;
  kelp::Vec<uint32_t> heap;
  kelp::Vec<uint32_t> heap_position;  // kNone when not in the heap

  // Conflict analysis scratch.
  kelp::Vec<uint8_t> seen;  // per variable
  kelp::Vec<uint32_t> learned;
  kelp::Vec<uint32_t> to_clear;
  kelp::Vec<uint32_t> stack;
  kelp::Vec<uint32_t> level_stamp;  // per level, for the glue
  uint32_t stamp = 0;

  uint64_t conflicts = 0;
  uint64_t decisions = 0;
  uint64_t propagations = 0;
  uint64_t restarts = 0;
  uint64_t reductions = 0;

  [[nodiscard]] uint32_t level() const { return static_cast<uint32_t>(level_starts.size()); }
  uint32_t* clause_literals(uint32_t clause) { return arena.data() + clause + kHeader; }
};

// Sets `literal` true at the current level with `reason`. The literal is unassigned.
inline void assign(Solver& solver, uint32_t literal, uint32_t reason) {
  int8_t* values = solver.values.data();
  values[literal] = 1;
  values[literal ^ 1U] = -1;
  const uint32_t variable = literal >> 1U;
  solver.levels.data()[variable] = solver.level();
  solver.reasons.data()[variable] = reason;
  solver.trail.push(literal);
}

// ---- The techniques, a file each ------------------------------------------------------------

// load.cpp: the challenge's clauses, checked and normalised (repeats dropped, tautologies left
// out); an empty clause or two complementary units make the solver inconsistent.
Solver load(const kelp::Challenge& challenge);
// Appends a clause of `size` literals to the arena and watches its first two; returns its offset.
uint32_t add_clause(Solver& solver, const uint32_t* literals, uint32_t size, uint32_t flags);

// propagate.cpp: draws every consequence of the trail; returns a falsified clause or kNone.
uint32_t propagate(Solver& solver);

// analyze.cpp: from a conflict at a level above 0, the first-UIP clause, minimised, into
// `solver.learned` (its asserting literal first, a literal of the backjump level second);
// returns the backjump level and sets `glue`.
uint32_t analyze(Solver& solver, uint32_t conflict, uint32_t& glue);
// Undoes every assignment above `level`, saving phases and returning variables to the heap.
void backtrack(Solver& solver, uint32_t level);

// decide.cpp: variable activities (VSIDS).
void init_order(Solver& solver);
void bump(Solver& solver, uint32_t variable);
void decay_activities(Solver& solver);
void heap_insert(Solver& solver, uint32_t variable);
// The next decision literal, or kNone when every variable is assigned.
uint32_t next_decision(Solver& solver);

// restart.cpp: the Luby sequence 1 1 2 1 1 2 4 ...: luby(i) for i from 0.
uint64_t luby(uint64_t index);

// reduce.cpp: marks the less useful half of the learned clauses garbage and compacts the arena.
void reduce(Solver& solver);

}  // namespace cdcl
