// The hyperparameters: what a host may set, their defaults, and how the map is read.
#pragma once

#include <cstdint>

#include "break_weights.h"
#include "formula.h"
#include "kelp/plugin.h"

namespace probsat {

struct Settings {
  double cb = 0;   // 0: the default for the instance's longest clause
  double eps = 0;  // 0: the default
  uint64_t max_flips = 100000000;
  uint64_t restart_interval = 0;  // flips between fresh random assignments; 0: never
};

// The published settings by clause length k: the polynomial f with cb 2.06, eps 0.9 up to
// k = 3; the exponential f beyond, cb 3.0 (k = 4), 3.7 (5), 5.1 (6), 5.4 (7 and longer).
struct BreakModel {
  BreakFunction function;
  double cb;
  double eps;
};
BreakModel break_model(const Settings& settings, uint32_t max_length);

// The weight table of the model that `settings` give for `formula`.
BreakWeights break_weights(const Settings& settings, const Formula& formula);

// Reads `hyperparameters` (null: all defaults) into `settings`. Returns null, or an error value
// naming the first name that is unknown or whose value is not of its form.
kelp::ErrorHandle read_settings(const kelp::Hyperparameters* hyperparameters, Settings& settings);

extern const char* const kHelp;

}  // namespace probsat
