// Steps per second of the search, the solver beside the direct design, on generated
// instances at the density where a search never ends early (every clause of d = 4267 keeps
// the list at thousands of entries). Each iteration searches until a fixed time limit, so
// no perturbation and no report falls into the measurement; the state carries over.
#include <benchmark/benchmark.h>

#include <memory>

#include "host/callbacks.h"
#include "kelp-algorithms/src/satisfiability/brindle/search.h"
#include "tests/fixtures/instances.h"
#include "tests/fixtures/reference_walksat.h"

namespace {

namespace brindle = kelp_algorithms::satisfiability::brindle;

constexpr uint64_t kSliceNs = 200000000;  // each iteration searches for 0.2 s

struct CountingHooks : brindle::MonotonicSearchHooks {
  uint64_t steps = 0;
  template <class State>
  void after_step(const State& /*state*/) noexcept {
    ++steps;
  }
};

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

BENCHMARK(SolverSteps)->Arg(1000)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(DirectDesignSteps)->Arg(1000)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
