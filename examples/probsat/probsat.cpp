// probSAT as a metered plugin, written against the public authoring API only.
#include "kelp/plugin.h"
#include "search.h"
#include "settings.h"

namespace {

constexpr uint64_t kTimeLimitNs = 5000000000;

kelp::ErrorHandle solve_challenge(const kelp::Challenge& challenge, const kelp::SolutionCallback& callback,
                                  const kelp::Hyperparameters* hyperparameters) {
  // Settings first: a host that mistyped a name learns it before any work is done.
  probsat::Settings settings;
  if (kelp::ErrorHandle error = probsat::read_settings(hyperparameters, settings)) return error;
  kelp::report(callback, kelp::Solution{kelp::Vec<uint8_t>::zeroed(challenge.variable_count)});

  const probsat::Formula formula = probsat::Formula::build(challenge);
  const probsat::BreakWeights weights = probsat::break_weights(settings, formula);
  const probsat::Limits limits{settings.max_flips, settings.restart_interval, kTimeLimitNs};
  probsat::with_search(formula, weights, kelp::solver_generator(challenge), [&](auto& search) {
    if (probsat::run(search, limits) != probsat::End::solved) return;
    const kelp::Vec<uint8_t>& assignment = search.assignment();
    kelp::report(callback, kelp::Solution{kelp::Vec<uint8_t>::from_range(assignment.data(), assignment.size())});
  });
  return nullptr;
}

}  // namespace

KELP_PLUGIN(solve_challenge, probsat::kHelp);
