#include <algorithm>

#include "solver.h"

namespace cdcl {

namespace {

constexpr uint32_t kKeptGlue = 2;  // learned clauses of glue 2 or less are never deleted

uint32_t glue_of(uint32_t flags) { return flags >> kGlueShift; }

// A clause that is the reason of its first literal's assignment must stay.
bool locked(const Solver& solver, uint32_t clause) {
  const uint32_t first = solver.arena.data()[clause + kHeader];
  return solver.values.data()[first] > 0 && solver.reasons.data()[first >> 1U] == clause;
}

// Moves the live clauses to the front of the arena in their order, rebuilds every watch list
// from the clauses' first two literals, and renames reasons and the learned list.
void collect(Solver& solver) {
  uint32_t* const arena = solver.arena.data();
  const uint64_t end = solver.arena.size();
  kelp::Vec<uint32_t> old_offsets;
  kelp::Vec<uint32_t> new_offsets;
  for (kelp::Vec<Watch>& list : solver.watches) list.clear();
  solver.learned_clauses.clear();
  uint64_t write = 0;
  for (uint64_t read = 0; read < end;) {
    const uint32_t size = arena[read];
    const uint32_t flags = arena[read + 1];
    const uint64_t words = kHeader + static_cast<uint64_t>(size);
    if ((flags & kGarbage) == 0) {
      old_offsets.push(static_cast<uint32_t>(read));
      new_offsets.push(static_cast<uint32_t>(write));
      for (uint64_t w = 0; w < words; ++w) arena[write + w] = arena[read + w];
      const auto clause = static_cast<uint32_t>(write);
      const uint32_t* literals = arena + write + kHeader;
      solver.watches[literals[0]].push(Watch{clause, literals[1]});
      solver.watches[literals[1]].push(Watch{clause, literals[0]});
      if ((flags & kLearned) != 0) solver.learned_clauses.push(clause);
      write += words;
    }
    read += words;
  }
  solver.arena.truncate(write);
  for (const uint32_t literal : solver.trail) {
    uint32_t& reason = solver.reasons[literal >> 1U];
    if (reason == kNone) continue;
    const uint32_t* found = std::lower_bound(old_offsets.begin(), old_offsets.end(), reason);
    if (found == old_offsets.end() || *found != reason) kelp::raise("a reason clause was collected");
    reason = new_offsets[static_cast<uint64_t>(found - old_offsets.begin())];
  }
}

}  // namespace

void reduce(Solver& solver) {
  ++solver.reductions;
  uint32_t* const arena = solver.arena.data();
  kelp::Vec<uint32_t> candidates = kelp::Vec<uint32_t>::with_capacity(solver.learned_clauses.size());
  for (const uint32_t clause : solver.learned_clauses) {
    if (glue_of(arena[clause + 1]) <= kKeptGlue || locked(solver, clause)) continue;
    candidates.push(clause);
  }
  // Worst first: those no conflict used since the last reduction, then the highest glue, then
  // the longest; the offset settles ties, so the order never depends on the sort's own choices.
  std::sort(candidates.begin(), candidates.end(), [arena](uint32_t a, uint32_t b) {
    const uint32_t used_a = arena[a + 1] & kUsed;
    const uint32_t used_b = arena[b + 1] & kUsed;
    if (used_a != used_b) return used_a < used_b;
    const uint32_t glue_a = glue_of(arena[a + 1]);
    const uint32_t glue_b = glue_of(arena[b + 1]);
    if (glue_a != glue_b) return glue_a > glue_b;
    if (arena[a] != arena[b]) return arena[a] > arena[b];
    return a < b;
  });
  const uint64_t deleted = candidates.size() / 2;
  for (uint64_t i = 0; i < deleted; ++i) arena[candidates[i] + 1] |= kGarbage;
  for (const uint32_t clause : solver.learned_clauses) arena[clause + 1] &= ~kUsed;
  if (deleted > 0) collect(solver);
}

}  // namespace cdcl
