// The work behind the two exports, shared by every plugin: the macro in kelp/plugin.h
// defines `entry_point` and `help` in the author's source as one call into these.
#pragma once

#include "../../challenges/satisfiability/challenge.h"
#include "../../include/kelp/plugin_abi.h"
#include "../../kelp-algorithms/src/solution_callback.h"
#include "../../support/error.h"
#include "../../support/json.h"
#include "../../support/source_location.h"

namespace kelp_binary {

// The author's solve routine: the challenge (borrowed), the callback, and the hyperparameter
// map (null when the host passed none). Returns null for success.
using SolveFn = kelp_support::ErrorHandle (*)(const kelp_challenges::satisfiability::Challenge& challenge,
                                              const kelp_algorithms::SolutionCallback& callback,
                                              const kelp_support::json::Object* hyperparameters);

// Takes the hyperparameter text over, reads it into a map and calls `solve`, all inside the
// failure guard: an internal failure becomes the error "Panic occurred calling solve_challenge";
// a second one while it is handled ends the process. Never unwinds into the host.
kelp_error* run_entry_point(const kelp_challenge* challenge, void* callback_data, const kelp_callback_ops* callback_ops,
                            const kelp_text* hyperparameters, SolveFn solve) noexcept;

// Writes `text` to standard output; an internal failure here ends the process.
void run_help(const char* text) noexcept;

inline constexpr const char* kDefaultHelp = "No help information available.\n";

// The site of the current throw or failed check of the standard library in the plugin's own
// code, as the metering pass recorded it, once; `fallback` when none was recorded.
kelp_support::SourceLocation take_failure_site(kelp_support::SourceLocation fallback) noexcept;

}  // namespace kelp_binary
