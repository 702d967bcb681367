// How an instance follows from its seed and track. Every draw, its width and its order are
// part of the contract: any party regenerating from the same inputs must get the same clauses.
#include <cstring>

#include "challenges/satisfiability/challenge.h"
#include "random/chacha.h"
#include "random/draws.h"
#include "random/range_sampler.h"
#include "random/xoshiro.h"
#include "support/table.h"

namespace kelp_challenges::satisfiability {

namespace {

constexpr uint64_t kLiteralsPerClause = 3;

// floor(n * d / 1000) in double precision, in that order, saturating to the u64 range.
uint64_t clause_count(uint64_t variable_count, uint32_t clauses_per_thousand_variables) {
  const double count =
      static_cast<double>(variable_count) * static_cast<double>(clauses_per_thousand_variables) / 1000.0;
  if (!(count > 0.0)) return 0;
  if (count >= 18446744073709551616.0) return UINT64_MAX;
  return static_cast<uint64_t>(count);
}

}  // namespace

kelp_support::Table Challenge::generate_literals(const Seed& seed, const Track& track) {
  // The seed is expanded through ChaCha, 32 words of its first refill, one byte each.
  auto expansion = kelp_random::ChaChaGenerator::from_seed_bytes(seed);
  uint8_t clause_seed[32];
  for (uint8_t& byte : clause_seed) byte = kelp_random::draw_byte(expansion);
  auto rng = kelp_random::XoshiroGenerator::from_seed_bytes(clause_seed);

  const uint64_t n = track.variable_count;
  // The sampler's bound is n's low 32 bits plus one, wrapping: variables are drawn from 1 to
  // low32(n), and n = 0 or low32(n) >= 2^31 - 1 makes the range empty.
  const auto high = static_cast<int32_t>(static_cast<uint32_t>(n) + 1U);
  const auto sampler = kelp_random::RangeSampler::create(1, high);
  const uint64_t m = clause_count(n, track.clauses_per_thousand_variables);

  // All variables first, then all signs: the draws are not interleaved.
  auto literals = kelp_support::Table::generate(m, kLiteralsPerClause, [&] { return sampler.sample(rng); });
  // The sign table (+1 or -1 a cell, in row order) is multiplied in cell by cell as it is drawn;
  // read once, it is never stored.
  literals.multiply_cells([&] { return kelp_random::draw_bool(rng) ? 1 : -1; });
  return literals;
}

Challenge Challenge::generate_instance(const Seed& seed, const Track& track) {
  const kelp_support::Table literals = generate_literals(seed, track);
  const uint64_t m = literals.rows();
  Challenge challenge{kelp_support::Vec<Clause>::with_capacity(m), {}, track.variable_count};
  std::memcpy(challenge.seed, seed, sizeof challenge.seed);
  for (uint64_t row = 0; row < m; ++row) {
    challenge.clauses.push(Clause::from_range(literals.row(row), kLiteralsPerClause));
  }
  return challenge;
}

}  // namespace kelp_challenges::satisfiability
