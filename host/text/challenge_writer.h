// The instance written out as text, the Challenge JSON form and DIMACS CNF, through one large
// buffer: a million-clause instance is a few large writes, not a stream call per literal.
#pragma once

#include <ostream>
#include <string>

#include "host/instance.h"

namespace kelp_host::text {

// Writes the instance as one line of JSON (no document is built).
void write_challenge_json(std::ostream& out, const Instance& instance);

// `comment` (may be empty) goes on one "c" line before the header.
void write_dimacs(std::ostream& out, const Instance& instance, const std::string& comment);

}  // namespace kelp_host::text
