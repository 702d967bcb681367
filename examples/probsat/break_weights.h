// The probability of picking a variable of the chosen false clause, as a function of its break
// count b (the clauses that only it satisfies): f(b) = (eps + b)^-cb (polynomial) or cb^-b
// (exponential), tabulated once as integers so that the pick is exact integer arithmetic and
// repeats bit for bit wherever it runs.
#pragma once

#include <cstdint>

#include "kelp/plugin.h"

namespace probsat {

enum class BreakFunction : uint8_t { polynomial, exponential };

struct BreakWeights {
  // weight[b] = max(1, floor(f(b) / f(0) * scale)), b = 0 .. the largest break possible. The
  // scale leaves room for a sum over the longest clause in 63 bits; no weight is 0, so every
  // variable of a false clause can be picked. One more entry, 0, is the weight of the padding
  // of short clauses (its break count is max_break + 1).
  kelp::Vec<uint64_t> weight;

  static BreakWeights build(BreakFunction function, double cb, double eps, uint32_t max_break, uint32_t max_length);
};

}  // namespace probsat
