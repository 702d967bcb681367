// The records of the satisfiability challenge, in the memory form shared with the host.
#pragma once

#include <cstddef>
#include <cstdint>

#include "../../support/table.h"
#include "../../support/vec.h"

namespace kelp_challenges::satisfiability {

using Seed = uint8_t[32];

// A literal is a non-zero signed variable number: |l| is the 1-based variable, the sign its polarity.
using Clause = kelp_support::Vec<int32_t>;

// Difficulty parameters from which generate_instance makes a Challenge. Never crosses the boundary.
struct Track {
  uint64_t variable_count;
  uint32_t clauses_per_thousand_variables;
};

struct Challenge {
  kelp_support::Vec<Clause> clauses;
  uint8_t seed[32];
  uint64_t variable_count;

  // Derives an instance from a seed and a track, identically everywhere.
  static Challenge generate_instance(const Seed& seed, const Track& track);
  // Its literals alone, one row of 3 a clause, with the same draws and failures: for a host
  // that keeps all literals in one array rather than a block per clause.
  static kelp_support::Table generate_literals(const Seed& seed, const Track& track);
};

// One truth value per variable (0 = false, 1 = true); index i holds variable i + 1.
struct Solution {
  kelp_support::Vec<uint8_t> assignment;
};

static_assert(sizeof(Clause) == 24);
static_assert(sizeof(Challenge) == 64);
static_assert(offsetof(Challenge, clauses) == 0);
static_assert(offsetof(Challenge, seed) == 24);
static_assert(offsetof(Challenge, variable_count) == 56);
static_assert(sizeof(Solution) == 24);

}  // namespace kelp_challenges::satisfiability
