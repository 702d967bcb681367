// A satisfiability instance as the host keeps it: the seed, the variable count and the clauses.
#pragma once

#include <cstdint>
#include <string>

#include "host/records.h"

namespace kelp_host {

// No 32-bit literal names a variable beyond this, so the readers refuse larger counts.
inline constexpr uint64_t kMaxNamedVariables = INT32_MAX;

struct Instance {
  Seed seed{};
  uint64_t variable_count = 0;
  ClauseList clauses;  // one literal array and the clause records over it
  // Where it came from, for reports: "seed …, track …", "file x.cnf".
  std::string origin;
};

}  // namespace kelp_host
