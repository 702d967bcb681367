// Writing a metered solver plugin in C++: everything an author needs, in namespace `kelp`.
//
// A plugin is one source file (or more) built with kelp_add_metered_plugin() from the
// installed CMake package; it defines its solve routine and ends with one line:
//
//   #include "kelp/plugin.h"
//
//   kelp::ErrorHandle solve_challenge(const kelp::Challenge& challenge, const kelp::SolutionCallback& callback,
//                                     const kelp::Hyperparameters* hyperparameters) {
//     kelp::report(callback, kelp::Solution{kelp::Vec<uint8_t>::zeroed(challenge.variable_count)});
//     return nullptr;  // success
//   }
//
//   KELP_PLUGIN(solve_challenge);                       // help prints the default line
//   KELP_PLUGIN(solve_challenge, "My solver: ...\n");   // or a help text of its own
//
// The rules that make the host's figures true, all kept by the types below:
// - Memory: only through kelp::Vec, kelp::Allocator (for standard containers) or
//   kelp::allocate/release. Those count every byte in the exported memory counters; a plain
//   `new`, `malloc` or `std::allocator` is an allocation the host never sees, and `kelp audit`
//   rejects a plugin that imports one.
// - Failures: kelp::raise (or a failed index check of kelp::Vec) abandons the call; the guard
//   that KELP_PLUGIN puts around solve_challenge turns it into the error value
//   "Panic occurred calling solve_challenge", and the report on standard error names the line.
//   A standard container's failed check (`at`, a length error) is the same failure, reported at
//   your line that made it (from the debug information: build RelWithDebInfo). Do not catch
//   failures yourself: a failure caught below the guard leaves the call running on state that a
//   check found broken. An exception of your own that reaches the guard ends the process (the
//   run is `crashed`), its throw's line and what() on standard error; throw nothing: a standard
//   exception's message is allocated outside the host's allocator.
// - Randomness: only from generators seeded from the challenge (kelp::solver_generator), so
//   a solve repeats bit for bit. Nothing may draw on the operating system's entropy.
// - Metering is inserted by the compiler into every function: there is nothing to call.
//   Keep hot loops free of out-of-line calls; each call that survives commits at its return.
//   The budget is checked at returns only: a loop without calls overshoots the budget until
//   it ends, and an endless one never runs out of fuel. kelp_add_metered_plugin(... BOUNDED_LOOPS)
//   also checks it on every loop's way round, bounding the overshoot to about a thousand units
//   (docs/metering.md), for the same fuel and signature at about 1.14 times the time.
#pragma once

#include <cstddef>
#include <cstdint>

// The toolkit's headers, by their paths from this one: no include directory of the author's
// stands between (a project's own support/json.h or random/draws.h cannot take their place).
#include "../../challenges/satisfiability/challenge.h"
#include "../../kelp-algorithms/src/solution_callback.h"
#include "../../kelp-binary/src/entry_point.h"
#include "../../kelp-binary/src/hyperparameter_reader.h"
#include "../../metering/memory/accounting.h"
#include "../../random/chacha.h"
#include "../../random/draws.h"
#include "../../random/range_sampler.h"
#include "../../random/xoshiro.h"
#include "../../support/error.h"
#include "../../support/json.h"
#include "../../support/source_location.h"
#include "../../support/vec.h"
#include "plugin_abi.h"

namespace kelp {

// ---- Collections and memory --------------------------------------------------------------

// The growable array: capacity, data, length, exactly the boundary form. Every index is
// checked (an internal failure when out of range); storage comes from the host, counted.
// Move-only. with_capacity / zeroed / filled / from_range make one; push, reserve, pop,
// truncate, clear change it.
template <class T>
using Vec = kelp_support::Vec<T>;

// Raw counted memory, for what a Vec does not fit. Sizes and alignments as for the host
// allocator; release with the size and alignment the block was last given. An allocation the
// host refuses ends the process through the host's failure handler, so the result is never null.
using kelp_metering::allocate;
using kelp_metering::allocate_zeroed;
using kelp_metering::reallocate;
using kelp_metering::release;

// A standard allocator over the counted memory: std::vector<int, kelp::Allocator<int>> and the
// like are counted as any Vec. A request beyond 2^63 - 1 bytes is an internal failure, and so
// are the standard containers' own failed checks (length, `at`) inside a plugin. Prefer the
// array-like containers: the node-based ones (std::map, std::set) balance their trees in the
// C++ runtime, outside the plugin, and that work is never charged.
template <class T>
struct Allocator {
  using value_type = T;

  Allocator() noexcept = default;
  template <class U>
  Allocator(const Allocator<U>& /*other*/) noexcept {}  // NOLINT(google-explicit-constructor): rebinding

  T* allocate(std::size_t count) {
    if (count > kelp_support::kMaxByteSize / sizeof(T)) {
      kelp_support::detail::capacity_overflow(kelp_support::SourceLocation::current());
    }
    return static_cast<T*>(kelp_metering::allocate(count * sizeof(T), alignof(T)));
  }
  void deallocate(T* block, std::size_t count) noexcept {
    kelp_metering::release(block, count * sizeof(T), alignof(T));
  }
  [[nodiscard]] std::size_t max_size() const noexcept { return kelp_support::kMaxByteSize / sizeof(T); }

  template <class U>
  bool operator==(const Allocator<U>& /*other*/) const noexcept {
    return true;  // stateless: any instance releases what another allocated
  }
};

// ---- Failures ----------------------------------------------------------------------------

// Abandons the call with an internal failure. The report on standard error names the caller's
// file, line and column (the default argument captures them) and the message.
using kelp_support::raise;            // raise("what went wrong")
using kelp_support::raise_formatted;  // raise_formatted(kelp::SourceLocation::current(), "%d", n)
using kelp_support::SourceLocation;

// ---- The challenge, solutions and the callback --------------------------------------------

// The instance, owned by the host and borrowed for the call: read it, never change or keep it.
// clauses[i] is a Vec of literals: a non-zero signed variable number, |l| the 1-based variable,
// the sign its polarity. seed is 32 bytes; variable_count the number of variables.
using Challenge = kelp_challenges::satisfiability::Challenge;
using Clause = kelp_challenges::satisfiability::Clause;

// One assignment, one byte per variable (0 false, 1 true; index i is variable i + 1).
using Solution = kelp_challenges::satisfiability::Solution;

// The host's callback; pass it to report() as you received it.
using SolutionCallback = kelp_algorithms::SolutionCallback;

// Hands `solution` to the host, which records it. The solution is consumed (its storage is
// released as soon as the host has looked at it); an error the host returns is released and
// ignored, so the search simply goes on. Report whenever a better assignment is found: the
// host keeps what it was given even if the call is later cut short.
using kelp_algorithms::report;

// Claims that the challenge has no satisfying assignment, once the search has proved it; the
// host checks the claim on its own. Returns false when the host takes no such claim (an older
// host), which then learns nothing. Report no assignment in the same call.
using kelp_algorithms::report_unsatisfiable;

// Null for success; kelp::make_error("...") for an error value that passes to the host as it is.
using ErrorHandle = kelp_support::ErrorHandle;
using kelp_support::make_error;

// ---- Hyperparameters ---------------------------------------------------------------------

// The hyperparameter text, read as one JSON object (names in byte-wise order, a later duplicate
// replacing the earlier). Null when the host passed none. A malformed text never reaches
// solve_challenge: the call ends with the error value first.
namespace json = kelp_support::json;
using Hyperparameters = json::Object;

// Typed reading, the way to take hyperparameters: each getter gives the value under a name, or
// the default when the name is absent, and checks its type and range; finish() gives null, or
// an error value naming the first mistake: a value of the wrong form ("hyperparameter
// \"max_flips\" must be a whole number from 0 to 100") or a name no getter asked for, a typo
// ("hyperparameter \"max_flip\" is unknown (mysolver takes cb, max_flips)").
//
//   kelp::HyperparameterReader read(hyperparameters, "mysolver");
//   const uint64_t flips = read.whole("max_flips", 1000000);        // or (name, default, min, max)
//   const int64_t shift = read.integer("shift", 0, -8, 8);
//   const double cb = read.real("cb", 2.06, 0.0);                    // a finite number above 0
//   const bool restarts = read.boolean("restarts", true);
//   const uint32_t mode = read.choice("mode", {"walk", "greedy"}, 0);  // the option's index
//   const kelp::Vec<char>* tag = read.string("tag");                 // null when absent
//   if (kelp::ErrorHandle error = read.finish()) return error;      // after every getter

// The value stored under `name`, or null when the map is absent or holds no such name.
// Numbers keep their source text (value->text); strings their decoded bytes.
inline const json::Value* find_hyperparameter(const Hyperparameters* hyperparameters, const char* name) {
  return hyperparameters == nullptr ? nullptr : hyperparameters->find(name, __builtin_strlen(name));
}

// ---- Seeded randomness -------------------------------------------------------------------

// ChaCha with 12 rounds and xoshiro256++, with the draws that fix how many outputs each value
// consumes: g.draw_u32(), g.draw_u64(), draw_byte(g), draw_bool(g), draw_bernoulli(g, p),
// draw_below(g, n) (an internal failure for n = 0), and RangeSampler::create(low, high).sample(g)
// for many draws from one signed range. Generators are plain values: copy them freely.
using kelp_random::ChaChaGenerator;
using kelp_random::draw_below;
using kelp_random::draw_bernoulli;
using kelp_random::draw_bool;
using kelp_random::draw_byte;
using kelp_random::RangeSampler;
using kelp_random::XoshiroGenerator;

// The first eight seed bytes read little-endian: the word a solver seeds its generator from.
inline uint64_t seed_word(const Challenge& challenge) noexcept {
  uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | challenge.seed[i];
  return value;
}

// A ChaCha generator seeded from the challenge exactly as brindle's: from_seed_u64(seed_word).
inline ChaChaGenerator solver_generator(const Challenge& challenge) noexcept {
  return ChaChaGenerator::from_seed_u64(seed_word(challenge));
}

namespace detail {
constexpr const char* help_text() noexcept { return kelp_binary::kDefaultHelp; }
constexpr const char* help_text(const char* text) noexcept { return text; }
}  // namespace detail

}  // namespace kelp

// KELP_PLUGIN(solve_challenge[, "help text\n"]): defines the two exports, `entry_point` (the
// failure guard around `solve_challenge`, which must have the signature shown at the top) and
// `help` (writes the text, by default "No help information available.\n"). Once per plugin, at
// namespace scope, outside any namespace of your own.
#define KELP_PLUGIN(solve, ...)                                                                               \
  extern "C" __attribute__((visibility("default"))) kelp_error* entry_point(                                  \
      const kelp_challenge* challenge, void* callback_data, const kelp_callback_ops* callback_ops,            \
      const kelp_text* hyperparameters) {                                                                     \
    return ::kelp_binary::run_entry_point(challenge, callback_data, callback_ops, hyperparameters, &(solve)); \
  }                                                                                                           \
  extern "C" __attribute__((visibility("default"))) void help() {                                             \
    ::kelp_binary::run_help(::kelp::detail::help_text(__VA_ARGS__));                                          \
  }                                                                                                           \
  static_assert(true, "KELP_PLUGIN ends with a semicolon")
