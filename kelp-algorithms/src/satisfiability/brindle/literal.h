// The variable that a literal names.
#pragma once

#include <cstdint>

namespace kelp_algorithms::satisfiability::brindle {

// |l| - 1 in wrapping 32-bit arithmetic, widened with its sign: the literal 0 gives
// 2^64 - 1, an index that no array reaches, so an index check rejects it like any
// literal beyond the variable count.
[[gnu::always_inline]] inline uint64_t variable_of(int32_t literal) noexcept {
  const uint32_t bits = static_cast<uint32_t>(literal);
  const uint32_t magnitude = literal < 0 ? 0U - bits : bits;
  return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(magnitude - 1U)));
}

// A positive literal holds when its variable is 1, a negative one when it is 0.
[[gnu::always_inline]] inline bool literal_holds(int32_t literal, uint8_t value) noexcept {
  return (value != 0) != (literal < 1);
}

}  // namespace kelp_algorithms::satisfiability::brindle
