// The exports' work (`entry_point`'s failure guard around the solver, `help`), the same in every plugin.
#include "kelp-binary/src/entry_point.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>

#include "kelp-binary/src/hyperparameter_text.h"
#include "support/failure.h"

namespace {

using kelp_challenges::satisfiability::Challenge;
using kelp_support::ErrorHandle;
namespace json = kelp_support::json;

// Reads the text that the call took over into a map; a malformed one is reported from line 25 here in every
// plugin. The text is released on every way out: here once read, or by its owner while a failure unwinds.
json::Object read_hyperparameters(kelp_binary::HyperparameterText owned_text) {
  json::Object hyperparameter_map;
  kelp_support::Vec<char> reading_error;
  // clang-format off
  if (!json::read_object(owned_text.data(), owned_text.length(), hyperparameter_map, reading_error)) kelp_support::raise_text(reading_error.data(), reading_error.size());
  // clang-format on
  owned_text.release();
  return hyperparameter_map;
}

ErrorHandle run(const Challenge& challenge, const kelp_algorithms::SolutionCallback& callback, const kelp_text* text,
                kelp_binary::SolveFn solve) {
  std::optional<json::Object> hyperparameters;
  if (text->capacity != KELP_TEXT_ABSENT)
    hyperparameters.emplace(read_hyperparameters(kelp_binary::HyperparameterText(*text)));
  return solve(challenge, callback, hyperparameters ? &*hyperparameters : nullptr);
}

}  // namespace

// The exports keep the C header's exact types, so that hosts call them through its prototypes;
// the library's own records have the same layout.
static_assert(sizeof(Challenge) == sizeof(kelp_challenge));
static_assert(offsetof(Challenge, seed) == offsetof(kelp_challenge, seed));
static_assert(offsetof(Challenge, variable_count) == offsetof(kelp_challenge, variable_count));
static_assert(sizeof(kelp_support::ErrorObject) == sizeof(kelp_error));

// Where the current throw or failed check of the standard library comes from in the plugin's
// own code: the metering pass stores it before each such call. Weak: the pass defines it in
// every unit it instruments, to be merged with this one.
extern "C"
    __attribute__((weak, visibility("hidden"),
                   tls_model("initial-exec"))) thread_local const kelp_support::SourceLocation* __kelp_failure_site =
        nullptr;

namespace kelp_binary {

kelp_support::SourceLocation take_failure_site(kelp_support::SourceLocation fallback) noexcept {
  const kelp_support::SourceLocation* site = __kelp_failure_site;
  __kelp_failure_site = nullptr;
  return site != nullptr ? *site : fallback;
}

// An exception of the author's that reached the guard ends the process, reported at its throw
// (when the build recorded it) with its message and what to use instead.
void report_escaped(const char* what) noexcept {
  const kelp_support::SourceLocation site = take_failure_site({"solve_challenge", 0, 0});
  std::fprintf(stderr,
               "internal failure at %s:%u:%u:\nan exception escaped solve_challenge: %s; abandon a call with "
               "kelp::raise, which reports its line and ends the call with an error value\n",
               site.file, site.line, site.column, what != nullptr ? what : "(not a std::exception)");
}

// The failure guard: a failure anywhere below unwinds to here, releasing what it held on the
// way. The guard is noexcept, so a second failure while one is handled (in a destructor, or
// while building the error value) ends the process: nothing ever unwinds into the host.
kelp_error* run_entry_point(const kelp_challenge* challenge, void* callback_data, const kelp_callback_ops* callback_ops,
                            const kelp_text* hyperparameters, SolveFn solve) noexcept {
  const auto& record = *reinterpret_cast<const Challenge*>(challenge);
  try {
    return reinterpret_cast<kelp_error*>(run(record, {callback_data, callback_ops}, hyperparameters, solve));
  } catch (const kelp_support::InternalFailure&) {
    take_failure_site({});
    return reinterpret_cast<kelp_error*>(kelp_support::make_error("Panic occurred calling solve_challenge"));
  } catch (const std::exception& escaped) {
    report_escaped(escaped.what());
  } catch (...) {
    report_escaped(nullptr);
  }
  // Only an internal failure becomes the error value: any other ends the process, as it would
  // have unguarded, now with a line that says where and why.
  std::fflush(nullptr);
  std::abort();
}

void run_help(const char* text) noexcept { std::fputs(text, stdout); }

}  // namespace kelp_binary
