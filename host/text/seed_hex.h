// A 32-byte seed written as exactly 64 hexadecimal digits, byte 0 first.
#pragma once

#include <string>
#include <string_view>

#include "host/records.h"

namespace kelp_host::text {

// Throws TextError naming what was wrong.
Seed parse_seed_hex(std::string_view text);
std::string format_seed_hex(const Seed& seed);

}  // namespace kelp_host::text
