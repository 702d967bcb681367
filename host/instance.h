// A satisfiability instance as the host keeps it: the seed, the variable count and the clauses.
#pragma once

#include <cstdint>
#include <string>

#include "host/records.h"

namespace kelp_host {

struct Instance {
  Seed seed{};
  uint64_t variable_count = 0;
  ClauseList clauses;  // one literal array and the clause records over it
  // Where it came from, for reports: "seed …, track …", "file x.cnf".
  std::string origin;
};

}  // namespace kelp_host
