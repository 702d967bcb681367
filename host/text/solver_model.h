// The assignment that a SAT solver prints: competition form ("s SATISFIABLE" and "v" lines of
// signed literals ending in 0) or the MiniSat result file ("SAT" then one line of literals
// ending in 0).
#pragma once

#include <cstdint>
#include <ostream>
#include <string_view>
#include <vector>

namespace kelp_host::text {

// One byte per variable of `variable_count`; variables the model leaves out are false.
// Throws TextError (with a line number where one helps): an unsatisfiable verdict, a literal
// out of range, a variable given both values, a token that is not a literal, no model at all.
std::vector<uint8_t> read_solver_model(std::string_view text, uint64_t variable_count);

// The competition's "v" lines of an assignment, variable 1 first, ending in 0: what
// read_solver_model reads back.
void write_solver_model(std::ostream& out, const std::vector<uint8_t>& assignment);

}  // namespace kelp_host::text
