/*
 * Reads and writes a track as two key=value pairs joined by a comma. Reading cuts off one pair at
 * a time, picks the slot and upper bound that belong to its key, and stores the number there. The
 * slots start empty, which is how a repeated key and a missing one are noticed. Pairs may come in
 * either order, while writing puts variable_count first.
 */
#include "host/text/track_text.h"

#include <cstdint>
#include <optional>

#include "host/text/decimal.h"
#include "host/text/text_error.h"

namespace kelp_host::text {

namespace {

constexpr const char* kExpectation = "a string of the form 'key=value,key=value'";

[[noreturn]] void fail(std::string_view text, const std::string& what) {
  throw TextError("invalid track '" + escaped(text) + "': " + what + "; expected " + kExpectation +
                  " with the keys variable_count and clauses_per_thousand_variables");
}

}  // namespace

TrackValues parse_track(std::string_view text) {
  std::optional<uint64_t> variable_count;
  std::optional<uint64_t> density;
  std::string_view rest = text;
  if (rest.empty()) fail(text, "it is empty");
  while (true) {
    size_t comma = rest.find(',');
    // Without a comma the count is npos, and substr then takes the whole rest, so the last pair
    // needs no separate case.
    std::string_view pair = rest.substr(0, comma);
    // The first '=' splits the pair: "a=b=c" has the key "a" and the value "b=c".
    size_t equals = pair.find('=');
    if (equals == std::string_view::npos) fail(text, "'" + escaped(pair) + "' is not a key=value pair");
    std::string_view key = pair.substr(0, equals);
    std::string_view value = pair.substr(equals + 1);
    std::optional<uint64_t>* slot = nullptr;
    uint64_t max = UINT64_MAX;
    if (key == "variable_count") {
      slot = &variable_count;
    } else if (key == "clauses_per_thousand_variables") {
      slot = &density;
      // The density ends up in a 32-bit field; this bound is what the narrowing cast at the end
      // relies on.
      max = UINT32_MAX;
    } else {
      fail(text, "unknown key '" + escaped(key) + "'");
    }
    if (slot->has_value()) fail(text, "the key '" + escaped(key) + "' occurs twice");
    uint64_t number = 0;
    if (!parse_decimal(value, max, &number)) {
      fail(text, "the value of " + escaped(key) + " ('" + escaped(value) + "') is not a decimal number from 0 to " +
                     std::to_string(max));
    }
    *slot = number;
    // Must come before the step forward: npos + 1 wraps to 0 and would read the same pair again.
    // After a trailing comma the rest is empty, and the next round refuses it as no key=value
    // pair.
    if (comma == std::string_view::npos) break;
    rest = rest.substr(comma + 1);
  }
  if (!variable_count) fail(text, "the key 'variable_count' is missing");
  if (!density) fail(text, "the key 'clauses_per_thousand_variables' is missing");
  return TrackValues{*variable_count, static_cast<uint32_t>(*density)};
}

std::string format_track(const TrackValues& track) {
  return "variable_count=" + std::to_string(track.variable_count) +
         ",clauses_per_thousand_variables=" + std::to_string(track.clauses_per_thousand_variables);
}

}  // namespace kelp_host::text
