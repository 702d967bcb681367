// Challenges for the solver tests and benchmarks, built in host memory like the plugin's own.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "challenges/satisfiability/challenge.h"

namespace brindle_instances {

using kelp_challenges::satisfiability::Challenge;
using kelp_challenges::satisfiability::Clause;
using Clauses = std::vector<std::vector<int32_t>>;

inline Challenge make_challenge(uint64_t variable_count, const Clauses& clauses, uint64_t seed_word = 0) {
  Challenge challenge{kelp_support::Vec<Clause>::with_capacity(clauses.size()), {}, variable_count};
  for (int i = 0; i < 8; ++i) challenge.seed[i] = static_cast<uint8_t>(seed_word >> (8 * i));
  for (const auto& clause : clauses) challenge.clauses.push(Clause::from_range(clause.data(), clause.size()));
  return challenge;
}

inline Challenge generated(uint64_t variable_count, uint32_t per_thousand, uint8_t seed_offset = 0) {
  uint8_t seed[32];
  for (int i = 0; i < 32; ++i) seed[i] = static_cast<uint8_t>(i + seed_offset);
  return Challenge::generate_instance(seed, {variable_count, per_thousand});
}

// Clauses of 0 to 5 literals over few variables, so that repeats, opposite signs and empty
// clauses all occur.
inline Clauses random_clauses(std::mt19937_64& random, uint64_t variable_count, uint64_t clause_count) {
  Clauses clauses(clause_count);
  std::discrete_distribution<int> length({1, 6, 10, 40, 8, 3});
  if (variable_count == 0) return clauses;  // only empty clauses are well formed then
  std::uniform_int_distribution<int32_t> variable(1, static_cast<int32_t>(variable_count));
  for (auto& clause : clauses) {
    for (int k = length(random); k > 0; --k) clause.push_back(random() % 2 != 0 ? variable(random) : -variable(random));
  }
  return clauses;
}

}  // namespace brindle_instances
