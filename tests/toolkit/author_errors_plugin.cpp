// An author's mistakes, one per value of the hyperparameter "fault", each marked with a comment
// that the test finds its line by: the message of each must name that line or the fix.
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "kelp/plugin.h"

namespace {

void* volatile kept;  // what new and malloc gave, so that the compiler keeps the calls

kelp::ErrorHandle solve_challenge(const kelp::Challenge& challenge, const kelp::SolutionCallback& callback,
                                  const kelp::Hyperparameters* hyperparameters) {
  kelp::HyperparameterReader read(hyperparameters, "author_errors");
  const uint32_t fault = read.choice("fault", {"none", "at", "throw", "leak", "new", "malloc"}, 0);
  const uint64_t limit = read.whole("max_decisions", 10);
  if (kelp::ErrorHandle error = read.finish()) return error;
  kelp::report(callback, kelp::Solution{kelp::Vec<uint8_t>::zeroed(challenge.variable_count)});
  std::vector<uint8_t, kelp::Allocator<uint8_t>> values(challenge.variable_count % limit, 0);
  if (fault == 1) values.at(values.size()) = 1;                               // fault: at
  if (fault == 2) throw std::runtime_error("no assignment worth reporting");  // fault: throw
  if (fault == 3) kelp::allocate(64, 8);                                      // fault: leak
  if (fault == 4) kept = new uint64_t(values.size());                         // fault: new
  if (fault == 5) kept = std::malloc(values.size() + 1);                      // fault: malloc
  return nullptr;
}

}  // namespace

KELP_PLUGIN(solve_challenge);
