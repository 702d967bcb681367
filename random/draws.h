// The draws built on any generator G with draw_u32() and draw_u64().
//
// Each rule (which half of a word, which rejection zone, which polarity) fixes how many
// outputs a draw consumes, and so every later value: none of them may be "improved".
#pragma once

#include <bit>
#include <cstdint>

#include "../support/source_location.h"

namespace kelp_random {

// Bits 0-7 of one 32-bit draw.
template <class G>
uint8_t draw_byte(G& generator) noexcept(noexcept(generator.draw_u32())) {
  return static_cast<uint8_t>(generator.draw_u32());
}

// True when bit 31 of one 32-bit draw is set.
template <class G>
bool draw_bool(G& generator) noexcept(noexcept(generator.draw_u32())) {
  return (generator.draw_u32() >> 31) != 0;
}

// p * 2^64 in double precision, truncated. The double nearest 0.57 gives 0x91EB851EB851E800.
constexpr uint64_t bernoulli_threshold(double p) noexcept {
  constexpr double kTwoTo64 = 18446744073709551616.0;
  const double scaled = p * kTwoTo64;
  if (!(scaled > 0.0)) return 0;  // also NaN
  if (scaled >= kTwoTo64) return UINT64_MAX;
  return static_cast<uint64_t>(scaled);
}

// True when one 64-bit draw is strictly below p's threshold (so p = 0.5 is true when bit 63
// is clear, the opposite polarity of draw_bool). A p of 1 or more is always true.
// Both draws used in the solver's step are forced inline: under metering every call that
// survives costs a commit at its return.
template <class G>
[[gnu::always_inline]] inline bool draw_bernoulli(G& generator, double p) noexcept(noexcept(generator.draw_u64())) {
  const uint64_t value = generator.draw_u64();
  return p >= 1.0 || value < bernoulli_threshold(p);
}

// A uniform value in [0, n) by a widening multiply, rejecting products whose low half lies
// above (n << leading_zeros(n)) - 1. That zone is narrower than the exact one (a power of
// two n rejects every draw with bit 63 set); the number of draws consumed depends on it.
template <class G>
[[gnu::always_inline]] inline uint64_t draw_below(G& generator, uint64_t n) {
  if (n == 0) kelp_support::raise("cannot sample empty range");
  const uint64_t zone = (n << std::countl_zero(n)) - 1;
  for (;;) {
    const unsigned __int128 product = static_cast<unsigned __int128>(generator.draw_u64()) * n;
    if (static_cast<uint64_t>(product) <= zone) return static_cast<uint64_t>(product >> 64);
  }
}

}  // namespace kelp_random
