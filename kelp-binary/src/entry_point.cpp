// The plugin's exports: `entry_point`, which runs the solver inside the failure guard, and `help`.
#include <cstddef>
#include <optional>

#include "challenges/satisfiability/challenge.h"
#include "kelp-algorithms/src/satisfiability/brindle/mod.h"
#include "kelp-binary/src/hyperparameter_text.h"
#include "kelp/plugin_abi.h"
#include "support/failure.h"
#include "support/json.h"

namespace {

using kelp_challenges::satisfiability::Challenge;
using kelp_support::ErrorHandle;
namespace json = kelp_support::json;
namespace brindle = kelp_algorithms::satisfiability::brindle;

// Reads the text that the call took over into a map. The text is released on every way
// out: here once it has been read, or by its owner's destructor while a failure unwinds.
json::Object read_hyperparameters(kelp_binary::HyperparameterText owned_text) {
  json::Object hyperparameter_map;
  kelp_support::Vec<char> reading_error;
  // clang-format off
  if (!json::read_object(owned_text.data(), owned_text.length(), hyperparameter_map, reading_error)) kelp_support::raise_text(reading_error.data(), reading_error.size());
  // clang-format on
  owned_text.release();
  return hyperparameter_map;
}

ErrorHandle run(const Challenge& challenge, const kelp_algorithms::SolutionCallback& callback, const kelp_text* text) {
  std::optional<json::Object> hyperparameters;
  if (text->capacity != KELP_TEXT_ABSENT) hyperparameters.emplace(read_hyperparameters(kelp_binary::HyperparameterText(*text)));
  return brindle::solve_challenge(challenge, callback, hyperparameters ? &*hyperparameters : nullptr);
}

// The failure guard: a failure anywhere below unwinds to here, releasing what it held on the
// way. The guard is noexcept, so a second failure while one is handled (in a destructor, or
// while building the error value) ends the process: nothing ever unwinds into the host.
ErrorHandle guarded_solve(const Challenge& challenge, const kelp_algorithms::SolutionCallback& callback,
                          const kelp_text* text) noexcept {
  try {
    return run(challenge, callback, text);
  } catch (const kelp_support::InternalFailure&) {
    return kelp_support::make_error("Panic occurred calling solve_challenge");
  }
}

void guarded_help() noexcept { brindle::help(); }

}  // namespace

// The exports keep the C header's exact types, so that hosts call them through its prototypes;
// the library's own records have the same layout.
static_assert(sizeof(Challenge) == sizeof(kelp_challenge));
static_assert(offsetof(Challenge, seed) == offsetof(kelp_challenge, seed));
static_assert(offsetof(Challenge, variable_count) == offsetof(kelp_challenge, variable_count));
static_assert(sizeof(kelp_support::ErrorObject) == sizeof(kelp_error));

extern "C" {

__attribute__((visibility("default"))) kelp_error* entry_point(const kelp_challenge* challenge, void* callback_data,
                                                               const kelp_callback_ops* callback_ops,
                                                               const kelp_text* hyperparameters) {
  const auto& record = *reinterpret_cast<const Challenge*>(challenge);
  return reinterpret_cast<kelp_error*>(guarded_solve(record, {callback_data, callback_ops}, hyperparameters));
}

__attribute__((visibility("default"))) void help() { guarded_help(); }
}
