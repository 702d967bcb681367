// A satisfiability instance as the host keeps it: the seed, the variable count and the clauses.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "host/records.h"

namespace kelp_host {

struct Instance {
  Seed seed{};
  uint64_t variable_count = 0;
  Clauses clauses;
  // Where it came from, for reports: "seed …, track …", "file x.cnf".
  std::string origin;
};

// The first literal whose magnitude lies outside 1..variable_count, as (clause, position).
struct LiteralPosition {
  uint64_t clause;
  uint64_t position;
};
std::optional<LiteralPosition> first_literal_out_of_range(const Instance& instance);

}  // namespace kelp_host
