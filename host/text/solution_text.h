// The text form of a Solution: base64 (standard alphabet, padded) of the zlib stream of its
// binary serialization, a 64-bit little-endian count followed by one byte (0 or 1) per value.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelp_host::text {

std::string encode_solution(const std::vector<uint8_t>& assignment);

// Throws TextError saying that a base64-encoded, zlib-compressed, binary-serialized Solution
// was expected, and what was wrong. More than `max_values` values is an error too, so that a
// small text cannot expand to an unbounded allocation.
std::vector<uint8_t> decode_solution(std::string_view text, uint64_t max_values = uint64_t{1} << 32);

}  // namespace kelp_host::text
