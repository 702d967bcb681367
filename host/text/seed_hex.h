// A 32-byte seed written as exactly 64 hexadecimal digits, byte 0 first; bytes (digests) in
// the same lower-case hex.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "host/records.h"

namespace kelp_host::text {

// Throws TextError naming what was wrong.
Seed parse_seed_hex(std::string_view text);
std::string format_seed_hex(const Seed& seed);
std::string lower_hex(std::span<const uint8_t> bytes);

}  // namespace kelp_host::text
