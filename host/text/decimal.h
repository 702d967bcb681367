// Numbers as every text form and option of the runner writes them: plain decimal digits, no
// sign, no blanks, no '+', no hexadecimal or exponent, never wrapped round.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kelp_host::text {

// Parses a whole string as an unsigned decimal number no larger than `max`; false otherwise.
bool parse_decimal(std::string_view digits, uint64_t max, uint64_t* value);

// The value of option `name` as a whole number from `min` to `max`; throws TextError
// ("invalid --jobs '-1': expected a whole number from 1 to 4096") otherwise.
uint64_t parse_number_option(std::string_view name, std::string_view text, uint64_t min, uint64_t max);

// A decimal fraction "DIGITS[.DIGITS]" above 0 and at most `max` (seconds, say); false
// otherwise. At most 18 digits before the point, so the value is exact to the microsecond.
bool parse_positive_fraction(std::string_view text, double max, double* value);

// The value of option `name` as a positive decimal fraction at most `max`; throws TextError.
double parse_seconds_option(std::string_view name, std::string_view text, double max);

}  // namespace kelp_host::text
