#include "break_weights.h"

#include <bit>
#include <cmath>

namespace probsat {

BreakWeights BreakWeights::build(BreakFunction function, double cb, double eps, uint32_t max_break,
                                 uint32_t max_length) {
  // scale * max_length < 2^62, so a clause's sum and the draw's product stay in range.
  const int shift = 62 - static_cast<int>(std::bit_width(max_length == 0 ? 1U : max_length));
  const double scale = std::ldexp(1.0, shift);
  BreakWeights weights{kelp::Vec<uint64_t>::with_capacity(static_cast<uint64_t>(max_break) + 2)};
  for (uint64_t b = 0; b <= max_break; ++b) {
    // Relative to f(0), so no table entry can overflow whatever cb and eps are.
    const double relative = function == BreakFunction::polynomial ? std::pow(eps / (eps + static_cast<double>(b)), cb)
                                                                  : std::pow(cb, -static_cast<double>(b));
    const double scaled = relative * scale;
    uint64_t value = scaled >= scale ? static_cast<uint64_t>(scale) : static_cast<uint64_t>(scaled);
    weights.weight.push(value == 0 ? 1 : value);
  }
  weights.weight.push(0);
  return weights;
}

}  // namespace probsat
