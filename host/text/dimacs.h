// DIMACS CNF: "c" comment lines, the header "p cnf VARIABLES CLAUSES", then clauses of signed
// literals each ended by 0, free to span lines. A missing 0 after the last clause is read,
// and so is a SATLIB-style "%" line that ends the data.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "host/instance.h"
#include "host/text/challenge_writer.h"

namespace kelp_host::text {

// Throws TextError with the line number: a wrong or missing header, a header that declares
// more variables than a literal can name or more clauses than the rest of the text can hold, a
// literal out of range (these two variable checks are skipped when `check_literals` is false,
// as long as each literal fits 32 bits), a clause count that disagrees with the header, a
// token that is not a number. The seed is left zero.
Instance read_dimacs(std::string_view text, bool check_literals = true);

}  // namespace kelp_host::text
