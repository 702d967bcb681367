// The conflict-driven search that ties the techniques together.
#pragma once

#include "settings.h"
#include "solver.h"

namespace cdcl {

enum class Answer : uint8_t { satisfiable, unsatisfiable, unknown };

// Searches until every variable is assigned without conflict (the model is in solver.values),
// a conflict at level 0 proves the clauses unsatisfiable, or a limit of `settings` is reached.
Answer search(Solver& solver, const Settings& settings);

}  // namespace cdcl
