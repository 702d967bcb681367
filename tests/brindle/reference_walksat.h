// The direct design of the `brindle` state and search, written plainly and kept slow: each
// flip scans every clause, and a removal closes up the list. The solver must agree with it
// on every flip, list, generator position and report.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "challenges/satisfiability/challenge.h"
#include "kelp-algorithms/src/satisfiability/brindle/search.h"
#include "random/chacha.h"
#include "random/draws.h"

namespace brindle_reference {

using kelp_algorithms::satisfiability::brindle::SearchLimits;
using kelp_challenges::satisfiability::Challenge;

// Maps literals 1 and -1 to index 0, and -3 to 2. A literal of 0 wraps to the largest 64-bit
// value, so a checked lookup with it raises.
inline uint64_t variable_index(int32_t literal) {
  const int64_t magnitude = literal < 0 ? -static_cast<int64_t>(literal) : literal;
  const auto index = static_cast<int32_t>(static_cast<uint32_t>(magnitude) - 1U);
  return static_cast<uint64_t>(static_cast<int64_t>(index));
}

struct ReferenceWalkSAT {
  std::vector<std::vector<int32_t>> clauses;
  std::vector<uint8_t> assignment;
  // Holds the clauses whose flag in sat_flags is 0, each once. Order matters, because the search
  // draws a position in this list.
  std::vector<uint64_t> unsat_clauses;
  std::vector<int32_t> scores;
  std::vector<uint32_t> sat_flags;
  std::vector<uint64_t> last_flip;
  uint64_t variable_count;
  kelp_random::ChaChaGenerator rng;

  // Index failures raise std::out_of_range (from vector::at).
  static ReferenceWalkSAT create(const Challenge& challenge) {
    uint64_t seed = 0;
    // The first eight seed bytes are read lowest first, whatever the host's byte order.
    for (int i = 0; i < 8; ++i) seed |= static_cast<uint64_t>(challenge.seed[i]) << (8 * i);
    ReferenceWalkSAT s{{}, {}, {}, {}, {}, {}, challenge.variable_count, kelp_random::ChaChaGenerator::from_seed_u64(seed)};
    for (const auto& clause : challenge.clauses) s.clauses.emplace_back(clause.begin(), clause.end());
    // One draw per variable, in index order, made before the search draws anything; another order
    // would shift the whole random sequence.
    for (uint64_t i = 0; i < s.variable_count; ++i) s.assignment.push_back(kelp_random::draw_bernoulli(s.rng, 0.5) ? 1 : 0);
    s.sat_flags.assign(s.clauses.size(), 0);
    s.scores.assign(s.variable_count, 0);
    s.last_flip.assign(s.variable_count, 0);
    for (uint64_t c = 0; c < s.clauses.size(); ++c) {
      bool satisfied = false;
      for (int32_t literal : s.clauses[c]) {
        // True for a positive literal whose variable is 1 and for a negative one whose variable is
        // 0. The loop does not stop at a hit, so every literal's index is checked.
        if ((s.assignment.at(variable_index(literal)) != 0) != (literal < 1)) satisfied = true;
      }
      s.sat_flags[c] = satisfied ? 1 : 0;
      if (!satisfied) s.unsat_clauses.push_back(c);
    }
    return s;
  }

  void flip_var(uint64_t var, uint64_t step) {
    assignment.at(var) ^= 1;
    last_flip.at(var) = step;
    for (uint64_t c = 0; c < clauses.size(); ++c) {
      bool names_var = false;
      for (int32_t literal : clauses[c]) {
        if (variable_index(literal) == var) {
          names_var = true;
          // Stopping at the first match makes a clause that repeats the variable change its flag
          // once per flip, not once per occurrence.
          break;
        }
      }
      if (!names_var) continue;
      const uint32_t old = sat_flags[c];
      sat_flags[c] = old ^ 1;
      if (old == 0) {
        std::vector<uint64_t> kept;
        for (uint64_t entry : unsat_clauses) {
          // Keeps the remaining entries in their order: removing 4 from {7, 4, 9} leaves {7, 9}.
          if (entry != c) kept.push_back(entry);
        }
        unsat_clauses = kept;
      } else {
        unsat_clauses.push_back(c);
      }
      const int32_t delta = old == 1 ? 1 : -1;
      for (int32_t literal : clauses[c]) {
        const uint64_t w = variable_index(literal);
        // The other variables gain 1 when the clause joins the list and lose 1 when it leaves,
        // once per occurrence. Unsigned addition makes an overflowing score wrap instead of being
        // undefined.
        if (w != var) scores.at(w) = static_cast<int32_t>(static_cast<uint32_t>(scores.at(w)) + static_cast<uint32_t>(delta));
      }
    }
  }
};

// The search, step by step as written. Returns the second report, if one is made. `hooks`
// is the solver's hook interface: now_ns(), on_flip(var, stamp), after_step(state).
template <class Hooks>
std::optional<std::vector<uint8_t>> search(ReferenceWalkSAT& s, const SearchLimits& limits, Hooks& hooks) {
  const uint64_t start = hooks.now_ns();
  for (uint64_t round = 1; round <= limits.rounds; ++round) {
    for (uint64_t step = 1; step <= limits.steps_per_round; ++step) {
      // Tested before the clock is read, so an empty list gives a report even when the time is up.
      if (s.unsat_clauses.empty()) return s.assignment;
      if (hooks.now_ns() - start > limits.time_limit_ns) return std::nullopt;
      const uint64_t c = s.unsat_clauses.at(kelp_random::draw_below(s.rng, s.unsat_clauses.size()));
      const std::vector<int32_t>& clause = s.clauses.at(c);
      std::optional<uint64_t> chosen;
      if (kelp_random::draw_bernoulli(s.rng, 0.57)) {
        chosen = variable_index(clause.at(kelp_random::draw_below(s.rng, clause.size())));
      } else {
        uint64_t best = 0;
        int32_t best_score = INT32_MIN;
        for (int32_t literal : clause) {
          const uint64_t w = variable_index(literal);
          const int32_t score = s.scores.at(w);
          if (score > best_score) {
            // Strictly greater, so the first of equal scores stands unless the next branch
            // replaces it. With scores 2, 5, 5 and stamps 9, 7, 3, the second literal beats the
            // first and the third then wins on its older stamp.
            best = w;
            best_score = score;
            chosen = best;
          } else if (score == best_score && s.last_flip.at(w) < s.last_flip.at(best)) {
            best = w;
            chosen = best;
          }
        }
      }
      // An empty clause leaves nothing chosen in the scoring branch; the step then flips nothing
      // but is still reported to the hooks.
      if (chosen) {
        hooks.on_flip(*chosen, step);
        s.flip_var(*chosen, step);
      }
      hooks.after_step(s);
    }
    for (uint64_t v = 0; v < s.variable_count; ++v) {
      if (kelp_random::draw_bernoulli(s.rng, 0.5)) {
        // Stamp 0 is below every step number, so these variables win later ties against any
        // flipped during a step.
        hooks.on_flip(v, 0);
        s.flip_var(v, 0);
      }
    }
  }
  return std::nullopt;
}

}  // namespace brindle_reference
