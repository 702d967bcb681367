// Steps per second of the search, the current state beside the previous one (a copy kept
// under previous/), on the same generated instances at d = 4267, where a search never ends
// early. Each iteration searches with the current state for a fixed time, then with the
// previous one, so that both see the same machine state; each state carries over from its
// last slice, and no perturbation or report falls into the measurement. Both follow the same
// trajectory, step for step. Reported: the medians of each one's steps per second and of the
// ratio of adjacent slices.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

#include "bench/brindle/previous/walksat.h"
#include "bench/brindle/slices.h"
#include "challenges/satisfiability/challenge.h"
#include "host/callbacks.h"
#include "kelp-algorithms/src/satisfiability/brindle/search.h"

namespace {

namespace brindle = kelp_algorithms::satisfiability::brindle;
using kelp_challenges::satisfiability::Challenge;

constexpr uint64_t kSliceNs = 100000000;  // each state searches for 0.1 s per iteration

using brindle_bench::CountingHooks;
using brindle_bench::median;

Challenge generated(uint64_t variable_count) {
  uint8_t seed[32];
  for (int i = 0; i < 32; ++i) seed[i] = static_cast<uint8_t>(i);
  return Challenge::generate_instance(seed, {variable_count, 4267});
}

// Searches `state` for one slice; returns its steps per second. Not inlined, so that a
// profile tells the two states apart.
template <class State>
[[gnu::noinline]] double slice(State& state, kelp_host::RecordingCallback& callback, CountingHooks& hooks) {
  const uint64_t before = hooks.steps;
  const auto start = std::chrono::steady_clock::now();
  brindle::search(state, {callback.data(), &callback.ops()}, {1, UINT64_MAX, kSliceNs}, hooks);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return static_cast<double>(hooks.steps - before) / seconds;
}

// The unit tests reach only small lists; here both states first make the same round of
// kCheckSteps steps and its perturbation, and must then agree on the assignment, the scores
// and the list, so that a fault at the sizes measured cannot pass for a speed-up.
constexpr uint64_t kCheckSteps = 20000;

template <class State>
std::vector<uint64_t> listed(const State& state) {
  std::vector<uint64_t> clauses;
  state.unsat_clauses().for_each([&](uint64_t c) { clauses.push_back(c); });
  return clauses;
}

template <class Values>
bool same(const Values& a, const Values& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

void CurrentBesidePrevious(benchmark::State& bench) {
  const Challenge challenge = generated(static_cast<uint64_t>(bench.range(0)));
  brindle::WalkSAT current = brindle::WalkSAT::create(challenge);
  brindle_previous::WalkSAT previous = brindle_previous::WalkSAT::create(challenge);
  kelp_host::RecordingCallback callback;
  {
    brindle::MonotonicSearchHooks hooks;
    brindle::search(current, {callback.data(), &callback.ops()}, {1, kCheckSteps, UINT64_MAX}, hooks);
    brindle::search(previous, {callback.data(), &callback.ops()}, {1, kCheckSteps, UINT64_MAX}, hooks);
    if (!same(current.assignment(), previous.assignment()) || !same(current.scores(), previous.scores()) ||
        listed(current) != listed(previous)) {
      bench.SkipWithError("the current state parted from the previous one");
      return;
    }
  }
  CountingHooks current_hooks;
  CountingHooks previous_hooks;
  std::vector<double> current_rates;
  std::vector<double> previous_rates;
  std::vector<double> ratios;
  for (auto _ : bench) {
    current_rates.push_back(slice(current, callback, current_hooks));
    previous_rates.push_back(slice(previous, callback, previous_hooks));
    ratios.push_back(current_rates.back() / previous_rates.back());
  }
  bench.counters["current_steps_per_s"] = median(current_rates);
  bench.counters["previous_steps_per_s"] = median(previous_rates);
  bench.counters["current_over_previous"] = median(ratios);
  bench.counters["unsat"] = static_cast<double>(current.unsat_clauses().size());
}

// Set-up of each state on the same instance, side by side.
void SetupBesidePrevious(benchmark::State& bench) {
  const Challenge challenge = generated(static_cast<uint64_t>(bench.range(0)));
  double current_seconds = 0;
  double previous_seconds = 0;
  for (auto _ : bench) {
    auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(brindle::WalkSAT::create(challenge).unsat_clauses().size());
    current_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(brindle_previous::WalkSAT::create(challenge).unsat_clauses().size());
    previous_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  const auto iterations = static_cast<double>(bench.iterations());
  bench.counters["current_ms"] = 1e3 * current_seconds / iterations;
  bench.counters["previous_ms"] = 1e3 * previous_seconds / iterations;
  bench.counters["current_over_previous"] = current_seconds / previous_seconds;
}

BENCHMARK(SetupBesidePrevious)->Arg(50000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(2);

BENCHMARK(CurrentBesidePrevious)
    ->Arg(1000)
    ->Arg(5000)
    ->Arg(50000)
    ->Arg(200000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(15);

}  // namespace
