/*
 * Turns the host's hyperparameter map into a Settings value and holds the help text for it. Values
 * are gathered in a copy and judged together at the end, so the caller's struct changes completely
 * or not at all.
 */
#include "settings.h"

namespace cdcl {

// The defaults are written out by hand, so a changed initialiser in Settings must be changed here
// as well.
const char* const kHelp =
    "cdcl: conflict-driven clause learning (two watched literals, first-UIP learning with minimisation,\n"
    "VSIDS, Luby restarts, learned clauses deleted by glue). Reports a satisfying assignment, or claims\n"
    "unsatisfiability where the host takes that claim; gives up at max_conflicts or time_limit_ms.\n"
    "Hyperparameters, a JSON object, every name optional, every value a whole number:\n"
    "  max_conflicts     default 18446744073709551615\n"
    "  time_limit_ms     default 5000\n"
    "  restart_interval  conflicts per unit of the Luby sequence; default 100, 0 never restarts\n"
    "  reduce_interval   conflicts before the first reduction of the learned clauses; default 2000\n"
    "  reduce_increment  added to that interval at each reduction; default 300\n"
    "  decay_per_mille   variable activity decay, 1 to 999; default 950\n";

kelp::ErrorHandle read_settings(const kelp::Hyperparameters* hyperparameters, Settings& settings) {
  kelp::HyperparameterReader read(hyperparameters, "cdcl");
  Settings chosen = settings;
  chosen.max_conflicts = read.whole("max_conflicts", settings.max_conflicts);
  chosen.time_limit_ms = read.whole("time_limit_ms", settings.time_limit_ms);
  chosen.restart_interval = read.whole("restart_interval", settings.restart_interval);
  // Takes a lower bound of 1, unlike restart_interval, where 0 means never.
  chosen.reduce_interval = read.whole("reduce_interval", settings.reduce_interval, 1);
  chosen.reduce_increment = read.whole("reduce_increment", settings.reduce_increment);
  chosen.decay_per_mille = read.whole("decay_per_mille", settings.decay_per_mille, 1, 999);
  // Has to follow the last read, since this is the one place where errors surface; returning here
  // leaves `settings` as it came.
  if (kelp::ErrorHandle error = read.finish()) return error;
  settings = chosen;
  return nullptr;
}

}  // namespace cdcl
