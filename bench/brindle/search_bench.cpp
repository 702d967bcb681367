// Steps per second of the search, the solver beside the direct design, on generated
// instances at the density where a search never ends early (every clause of d = 4267 keeps
// the list at thousands of entries). Each iteration searches until a fixed time limit, so
// no perturbation and no report falls into the measurement; the state carries over.
// StepCostRatio: how the cost of a step grows from 5,000 to 50,000 variables, from slices of
// the two searches taken in turn, so that both see the machine as it is at that moment.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "bench/brindle/slices.h"
#include "host/callbacks.h"
#include "kelp-algorithms/src/satisfiability/brindle/search.h"
#include "tests/fixtures/instances.h"
#include "tests/fixtures/reference_walksat.h"

namespace {

namespace brindle = kelp_algorithms::satisfiability::brindle;

constexpr uint64_t kSliceNs = 200000000;  // each iteration searches for 0.2 s

using brindle_bench::CountingHooks;
using brindle_bench::median;

void SolverSteps(benchmark::State& bench) {
  const auto n = static_cast<uint64_t>(bench.range(0));
  const brindle_instances::Challenge challenge = brindle_instances::generated(n, 4267);
  brindle::WalkSAT state = brindle::WalkSAT::create(challenge);
  kelp_host::RecordingCallback callback;
  CountingHooks hooks;
  for (auto _ : bench) {
    brindle::search(state, {callback.data(), &callback.ops()}, {1, UINT64_MAX, kSliceNs}, hooks);
  }
  bench.SetItemsProcessed(static_cast<int64_t>(hooks.steps));
  bench.counters["unsat"] = static_cast<double>(state.unsat_clauses().size());
}

void DirectDesignSteps(benchmark::State& bench) {
  const auto n = static_cast<uint64_t>(bench.range(0));
  const brindle_instances::Challenge challenge = brindle_instances::generated(n, 4267);
  auto state = brindle_reference::ReferenceWalkSAT::create(challenge);
  CountingHooks hooks;
  for (auto _ : bench) {
    benchmark::DoNotOptimize(brindle_reference::search(state, {1, UINT64_MAX, kSliceNs}, hooks));
  }
  bench.SetItemsProcessed(static_cast<int64_t>(hooks.steps));
  bench.counters["unsat"] = static_cast<double>(state.unsat_clauses.size());
}

// Steps per second of one slice of the search on `state`.
double slice_rate(brindle::WalkSAT& state, CountingHooks& hooks, uint64_t slice_ns) {
  kelp_host::RecordingCallback callback;
  const uint64_t before = hooks.steps;
  const auto start = std::chrono::steady_clock::now();
  brindle::search(state, {callback.data(), &callback.ops()}, {1, UINT64_MAX, slice_ns}, hooks);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return static_cast<double>(hooks.steps - before) / seconds;
}

// The time per step at 50,000 variables over that at 5,000: the median over pairs of
// adjacent slices (a pair sees the same machine load), and both sizes' median rates.
void StepCostRatio(benchmark::State& bench) {
  constexpr uint64_t kPairSliceNs = 100000000;
  const brindle_instances::Challenge small_challenge = brindle_instances::generated(5000, 4267);
  const brindle_instances::Challenge large_challenge = brindle_instances::generated(50000, 4267);
  brindle::WalkSAT small = brindle::WalkSAT::create(small_challenge);
  brindle::WalkSAT large = brindle::WalkSAT::create(large_challenge);
  CountingHooks hooks;
  std::vector<double> small_rates;
  std::vector<double> large_rates;
  std::vector<double> ratios;
  for (auto _ : bench) {
    small_rates.push_back(slice_rate(small, hooks, kPairSliceNs));
    large_rates.push_back(slice_rate(large, hooks, kPairSliceNs));
    ratios.push_back(small_rates.back() / large_rates.back());
  }
  bench.counters["steps_per_s_5000"] = median(small_rates);
  bench.counters["steps_per_s_50000"] = median(large_rates);
  bench.counters["cost_50000_over_5000"] = median(ratios);
}

BENCHMARK(SolverSteps)->Arg(1000)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(DirectDesignSteps)->Arg(1000)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(StepCostRatio)->Unit(benchmark::kSecond)->Iterations(21);

}  // namespace
