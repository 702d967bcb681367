// A plugin that keeps its assignment in a standard container over kelp::Allocator and reads
// the element at the hyperparameter "index" (one digit) with at(): out of range, the
// container's own check fails inside the plugin and must end the call as any failed check.
#include <vector>

#include "kelp/plugin.h"

namespace {

kelp::ErrorHandle solve_challenge(const kelp::Challenge& challenge, const kelp::SolutionCallback& callback,
                                  const kelp::Hyperparameters* hyperparameters) {
  std::vector<uint8_t, kelp::Allocator<uint8_t>> assignment(challenge.variable_count, 0);
  const kelp::json::Value* index = kelp::find_hyperparameter(hyperparameters, "index");
  const uint64_t at = index != nullptr && index->kind == kelp::json::Kind::number ? index->text[0] - '0' : 0;
  assignment.at(at) = 1;
  kelp::report(callback, kelp::Solution{kelp::Vec<uint8_t>::from_range(assignment.data(), assignment.size())});
  return nullptr;
}

}  // namespace

KELP_PLUGIN(solve_challenge);
