// Reports the all-false assignment and one drawn by the author's own random/draws.h.
#include "kelp/plugin.h"
#include "random/draws.h"  // the author's
#include "settings.h"      // from target_include_directories
#include "support/json.h"  // the author's

#ifndef __OPTIMIZE__
#error "compiled without optimisation"
#endif
#if AUTHOR_DEFINITION != 7 || !defined(AUTHOR_OPTION) || LINKED_DEFINITION != 3 || EXTRA_SETTINGS != 1
#error "a setting of the plugin target did not reach this compilation"
#endif

namespace {

kelp::ErrorHandle solve_challenge(const kelp::Challenge& challenge, const kelp::SolutionCallback& callback,
                                  const kelp::Hyperparameters* /*hyperparameters*/) {
  kelp::report(callback, kelp::Solution{kelp::Vec<uint8_t>::zeroed(challenge.variable_count)});
  kelp::Vec<uint8_t> assignment = kelp::Vec<uint8_t>::zeroed(challenge.variable_count);
  // json_depth() is 2, so variable 0 takes draw_bit(2): 2 * 2654435761 = 5308871522, shifted right
  // by 31 gives 2, low bit 0. Variable 1 takes draw_bit(3), which shifts to 3, low bit 1. With no
  // variables the loop does not run.
  for (uint64_t i = 0; i < assignment.size(); ++i) assignment[i] = author::draw_bit(i + author::json_depth());
  // The cast does what std::move would, without <utility>; don't read assignment after it.
  kelp::report(callback, kelp::Solution{static_cast<kelp::Vec<uint8_t>&&>(assignment)});
  return nullptr;
}

}  // namespace

KELP_PLUGIN(solve_challenge);
