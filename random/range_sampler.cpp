/*
 * Prepares a uniform sampler by checking the bounds and computing the rejection zone once, so that
 * sampling itself needs no division.
 */
#include "random/range_sampler.h"

#include "support/source_location.h"

namespace kelp_random {

RangeSampler RangeSampler::create(int32_t low, int32_t high) {
  if (low >= high) {
    kelp_support::raise_formatted(kelp_support::SourceLocation::current(),
                                  "empty uniform range: the low bound %d is not below the high bound %d", low, high);
  }
  const uint32_t range = static_cast<uint32_t>(high) - static_cast<uint32_t>(low);
  // For a range of 6 this is 4, so the zone ends at 0xFFFFFFFB.
  const uint32_t reject = (0U - range) % range;  // (2^32 - range) mod range
  return {low, range, 0xFFFFFFFFU - reject};
}

}  // namespace kelp_random
