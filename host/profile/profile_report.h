// A call's fuel profile for people and tools: a table of functions by self fuel and the
// hottest blocks, the same as JSON, and folded stacks (one "a;b;c fuel" line per call path)
// for flame-graph tools.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>

#include <nlohmann/json.hpp>

#include "host/instance.h"
#include "host/profile/fuel_profile.h"

namespace kelp_host::profile {

// The table shows `rows` functions and `rows` blocks; a last row sums the rest, so that the
// self fuel column always adds up to the whole.
void print_profile(std::ostream& out, const Instance& instance, const ProfileReport& report, size_t rows);

// Every function that ran, every block that ran, every path that charged.
nlohmann::ordered_json profile_json(const Instance& instance, const ProfileReport& report);

void write_folded(std::ostream& out, const FuelProfile& profile);

// A frame of a folded line: ';' separates frames and the line ends at its newline, so both
// become '?' in a name.
std::string folded_frame(const std::string& name);

}  // namespace kelp_host::profile
