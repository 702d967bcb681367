/*
 * Reads numbers digit by digit, so signs, blanks and exponents fail as non-digits. The two parse
 * functions report failure by returning false and leave *value untouched; the two option functions
 * call them and turn a failure into a TextError that names the option.
 */
#include "host/text/decimal.h"

#include "host/text/text_error.h"

namespace kelp_host::text {

bool parse_decimal(std::string_view digits, uint64_t max, uint64_t* value) {
  // An empty string is not read as 0, but leading zeros are accepted: "007" gives 7.
  if (digits.empty()) return false;
  uint64_t result = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    auto digit = static_cast<uint64_t>(c - '0');
    if (result > (max - digit) / 10) return false;
    result = result * 10 + digit;
  }
  *value = result;
  return true;
}

uint64_t parse_number_option(std::string_view name, std::string_view text, uint64_t min, uint64_t max) {
  uint64_t value = 0;
  if (!parse_decimal(text, max, &value) || value < min) {
    throw TextError("invalid " + std::string(name) + " '" + escaped(text) + "': expected a whole number from " +
                    std::to_string(min) + " to " + std::to_string(max));
  }
  return value;
}

bool parse_positive_fraction(std::string_view text, double max, double* value) {
  size_t point = text.find('.');
  std::string_view whole = text.substr(0, point);
  std::string_view fraction = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  // Digits are needed on both sides of a point, so ".5" and "5." fail. Eighteen digits always fit
  // in 64 bits, which leaves a non-digit as the only way the next parse can fail.
  if (whole.empty() || whole.size() > 18 || (point != std::string_view::npos && fraction.empty())) return false;
  uint64_t integer = 0;
  if (!parse_decimal(whole, UINT64_MAX, &integer)) return false;
  double result = static_cast<double>(integer);
  double scale = 0.1;
  for (char c : fraction) {
    if (c < '0' || c > '9') return false;
    // "2.25" adds 2 * 0.1 and then 5 * 0.01 to 2. A second point fails the digit test above.
    result += (c - '0') * scale;
    scale /= 10;
  }
  if (!(result > 0) || result > max) return false;
  *value = result;
  return true;
}

double parse_seconds_option(std::string_view name, std::string_view text, double max) {
  double value = 0;
  if (!parse_positive_fraction(text, max, &value)) {
    throw TextError("invalid " + std::string(name) + " '" + escaped(text) +
                    "': expected a number of seconds above 0 and at most " +
                    std::to_string(static_cast<uint64_t>(max)) + ", in decimal digits (such as 2 or 0.5)");
  }
  return value;
}

}  // namespace kelp_host::text
