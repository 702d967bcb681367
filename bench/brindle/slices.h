// What the search benchmarks share: a step counter for searches cut into slices, and the
// median that compares slices taken in turn.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "kelp-algorithms/src/satisfiability/brindle/search.h"

namespace brindle_bench {

struct CountingHooks : kelp_algorithms::satisfiability::brindle::MonotonicSearchHooks {
  uint64_t steps = 0;
  template <class State>
  void after_step(const State& /*state*/) noexcept {
    ++steps;
  }
};

// A pair of adjacent slices sees the same load on the machine's shared cache: the median of
// the pairs' figures is what one run can tell.
inline double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace brindle_bench
