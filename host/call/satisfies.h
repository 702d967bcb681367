// The runner's check of a reported assignment against the instance it was made for.
#pragma once

#include <cstdint>
#include <vector>

#include "host/records.h"

namespace kelp_host::call {

// Whether `assignment` (one byte per variable) satisfies every clause; sets `first_unsatisfied`
// to the index of the first clause that it does not satisfy.
bool satisfies(const ClauseList& clauses, const std::vector<uint8_t>& assignment,
               uint64_t* first_unsatisfied = nullptr);

}  // namespace kelp_host::call
