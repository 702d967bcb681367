/*
 * Translates between outcomes and their names by scanning kOutcomes, so a new entry there needs no
 * change here.
 */
#include "host/results/outcome.h"

namespace kelp_host::results {

std::string_view outcome_name(Outcome outcome) {
  for (const OutcomeName& entry : kOutcomes) {
    if (entry.outcome == outcome) return entry.name;
  }
  return "crashed";
}

std::optional<Outcome> outcome_named(std::string_view name) {
  for (const OutcomeName& entry : kOutcomes) {
    if (entry.name == name) return entry.outcome;
  }
  return std::nullopt;
}

// "error" gives true through its label "errors"; "timeout", with an empty label, gives false.
bool always_counted(std::string_view name) {
  for (const OutcomeName& entry : kOutcomes) {
    if (entry.name == name) return !entry.counted.empty();
  }
  return false;
}

}  // namespace kelp_host::results
