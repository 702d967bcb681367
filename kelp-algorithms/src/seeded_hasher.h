// Keys of a seeded hash function, derived from a 32-byte seed such as a challenge's.
#pragma once

#include <array>
#include <cstdint>

namespace kelp_algorithms {

// k_i = (seed bytes 8i .. 8i+7 read big-endian) XOR P_i, where P_0..P_3 are hexadecimal
// digits 65 to 128 of the fractional part of pi. No allocation, no failure.
std::array<uint64_t, 4> seeded_hasher(const uint8_t (&seed)[32]) noexcept;

}  // namespace kelp_algorithms
