// The text form of a Track: "variable_count=N,clauses_per_thousand_variables=D", keys in any
// order, both required, values decimal.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kelp_host::text {

struct TrackValues {
  uint64_t variable_count = 0;
  uint32_t clauses_per_thousand_variables = 0;
};

// Throws TextError containing "a string of the form 'key=value,key=value'" and what was wrong.
TrackValues parse_track(std::string_view text);
std::string format_track(const TrackValues& track);

}  // namespace kelp_host::text
