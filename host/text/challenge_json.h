// The text form of a Challenge: {"seed":[32 integers],"variable_count":N,"clauses":[[...],...]}.
#pragma once

#include <ostream>
#include <string_view>

#include "host/instance.h"
#include "host/text/challenge_writer.h"

namespace kelp_host::text {

// Throws TextError: "struct Challenge" for a wrong shape, "field identifier" for a bad entry
// name, missing or duplicate fields, a seed of other than 32 bytes, numbers out of range, and
// (unless `check_literals` is false) a variable count above kMaxNamedVariables and literals
// outside 1..variable_count in magnitude.
Instance read_challenge_json(std::string_view json, bool check_literals = true);

}  // namespace kelp_host::text
