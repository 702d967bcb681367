// Unsigned decimal numbers as every text form and option of the runner writes them.
#pragma once

#include <cstdint>
#include <string_view>

namespace kelp_host::text {

// Parses a whole string as an unsigned decimal number no larger than `max`; false otherwise.
// No sign, no blanks, no leading '+'.
bool parse_decimal(std::string_view digits, uint64_t max, uint64_t* value);

}  // namespace kelp_host::text
