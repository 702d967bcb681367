// Base64 with the standard alphabet and '=' padding (RFC 4648, section 4), strict on input.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelp_host::text {

std::string base64_encode(const uint8_t* bytes, uint64_t size);
// Throws TextError saying what was wrong (bad length, a character outside the alphabet,
// misplaced padding, non-zero padding bits).
std::vector<uint8_t> base64_decode(std::string_view text);

}  // namespace kelp_host::text
