// The hyperparameters: what a host may set, their defaults, and how the map is read.
#pragma once

#include <cstdint>

#include "kelp/plugin.h"

namespace cdcl {

struct Settings {
  uint64_t max_conflicts = UINT64_MAX;  // then the call ends without an answer
  uint64_t time_limit_ms = 5000;
  uint64_t restart_interval = 100;  // conflicts per unit of the Luby sequence; 0: never restart
  uint64_t reduce_interval = 2000;  // conflicts before the first reduction of the learned clauses
  uint64_t reduce_increment = 300;  // added to the interval at each reduction
  uint64_t decay_per_mille = 950;   // variable activity decay per conflict, 1 to 999
};

// Reads `hyperparameters` (null: all defaults) into `settings`. Returns null, or an error value
// naming the first name that is unknown or whose value is not of its form.
kelp::ErrorHandle read_settings(const kelp::Hyperparameters* hyperparameters, Settings& settings);

extern const char* const kHelp;

}  // namespace cdcl
