// A solver whose work is one loop without calls: "iterations" rounds (0: endless), so that
// where an exhausted budget stops it shows whether loops check the budget.
#include "kelp/plugin.h"

namespace {

kelp::ErrorHandle solve_challenge(const kelp::Challenge& /*challenge*/, const kelp::SolutionCallback& /*callback*/,
                                  const kelp::Hyperparameters* hyperparameters) {
  kelp::HyperparameterReader read(hyperparameters, "loop");
  const uint64_t iterations = read.whole("iterations", 0);
  if (kelp::ErrorHandle error = read.finish()) return error;
  volatile uint64_t sink = 0;  // keeps the loop, endless or not
  for (uint64_t i = 0; iterations == 0 || i < iterations; ++i) sink = sink * 31 + i;
  return nullptr;
}

}  // namespace

KELP_PLUGIN(solve_challenge);
