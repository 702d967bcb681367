// A conflict-driven clause-learning solver as a metered plugin, written against the public
// authoring API only.
#include "kelp/plugin.h"
#include "search.h"
#include "settings.h"

namespace {

kelp::ErrorHandle solve_challenge(const kelp::Challenge& challenge, const kelp::SolutionCallback& callback,
                                  const kelp::Hyperparameters* hyperparameters) {
  // Settings first: a host that mistyped a name learns it before any work is done.
  cdcl::Settings settings;
  if (kelp::ErrorHandle error = cdcl::read_settings(hyperparameters, settings)) return error;
  cdcl::Solver solver = cdcl::load(challenge);
  const cdcl::Answer answer = cdcl::search(solver, settings);
  if (answer == cdcl::Answer::satisfiable) {
    // Variables no clause names stay false.
    kelp::Vec<uint8_t> assignment = kelp::Vec<uint8_t>::zeroed(challenge.variable_count);
    for (uint32_t v = 0; v < solver.variables; ++v) assignment[v] = solver.values[2 * static_cast<uint64_t>(v)] > 0;
    kelp::report(callback, kelp::Solution{static_cast<kelp::Vec<uint8_t>&&>(assignment)});
  } else if (answer == cdcl::Answer::unsatisfiable) {
    kelp::report_unsatisfiable(callback);  // a host that takes no such claim learns nothing
  }
  return nullptr;
}

}  // namespace

KELP_PLUGIN(solve_challenge, cdcl::kHelp);
