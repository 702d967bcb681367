// A uniform integer in a half-open 32-bit signed range, prepared once and sampled often:
// a widening multiply with the exact rejection zone (no draw is rejected for a power-of-two range).
#pragma once

#include <cstdint>

namespace kelp_random {

class RangeSampler {
 public:
  // The range [low, high); an internal failure when low >= high.
  static RangeSampler create(int32_t low, int32_t high);

  template <class G>
  int32_t sample(G& generator) const noexcept(noexcept(generator.draw_u32())) {
    for (;;) {
      const uint64_t product = static_cast<uint64_t>(generator.draw_u32()) * range_;
      if (static_cast<uint32_t>(product) <= zone_) {
        return static_cast<int32_t>(static_cast<uint32_t>(low_) + static_cast<uint32_t>(product >> 32));
      }
    }
  }

  [[nodiscard]] int32_t low() const noexcept { return low_; }
  [[nodiscard]] uint32_t range() const noexcept { return range_; }
  [[nodiscard]] uint32_t zone() const noexcept { return zone_; }

 private:
  RangeSampler(int32_t low, uint32_t range, uint32_t zone) noexcept : low_(low), range_(range), zone_(zone) {}

  int32_t low_;
  uint32_t range_;
  uint32_t zone_;
};

}  // namespace kelp_random
