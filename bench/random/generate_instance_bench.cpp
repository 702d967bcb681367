// generate_instance for n = 1,000,000, d = 4267 against its floor: the 6m generator outputs it
// must draw and the m clause arrays it must obtain from the host. Compare the two times of one
// run; the generator should stay within 1.5 times the baseline.
#include <benchmark/benchmark.h>

#include "challenges/satisfiability/challenge.h"
#include "metering/memory/accounting.h"
#include "random/xoshiro.h"
#include "support/vec.h"

namespace {

using kelp_challenges::satisfiability::Challenge;

constexpr uint64_t kVariables = 1000000;
constexpr uint32_t kDensity = 4267;
constexpr uint64_t kClauses = kVariables * kDensity / 1000;

void BM_GenerateInstance(benchmark::State& state) {
  uint8_t seed[32];
  for (int i = 0; i < 32; ++i) seed[i] = static_cast<uint8_t>(i);
  int64_t peak = 0;
  int64_t retained = 0;
  for (auto _ : state) {
    const int64_t before = __curr_memory_usage;
    __atomic_store_n(&__max_memory_usage, before, __ATOMIC_RELAXED);
    Challenge challenge = Challenge::generate_instance(seed, {kVariables, kDensity});
    benchmark::DoNotOptimize(challenge.clauses.data());
    peak = __max_memory_usage - before;
    retained = __curr_memory_usage - before;
  }
  state.counters["peak_bytes"] = static_cast<double>(peak);
  state.counters["challenge_bytes"] = static_cast<double>(retained);
  // The allowance: the final Challenge plus a variable and a sign table of 12 bytes a row.
  state.counters["allowance_bytes"] = static_cast<double>(retained + 2 * 12 * static_cast<int64_t>(kClauses));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kClauses));
}
BENCHMARK(BM_GenerateInstance)->Unit(benchmark::kMillisecond);

void BM_GenerateBaseline(benchmark::State& state) {
  for (auto _ : state) {
    auto rng = kelp_random::XoshiroGenerator::from_seed_u64(1);
    auto arrays = kelp_support::Vec<int32_t*>::with_capacity(kClauses);
    for (uint64_t i = 0; i < kClauses; ++i) {
      auto* cells = static_cast<int32_t*>(kelp_metering::allocate(12, 4));
      for (int k = 0; k < 3; ++k) {
        // Two outputs per literal: one for the variable, one for the sign.
        uint64_t variable = rng.draw_u64();
        uint64_t sign = rng.draw_u64();
        cells[k] = static_cast<int32_t>((variable ^ sign) >> 33);
      }
      arrays.push(cells);
    }
    benchmark::DoNotOptimize(arrays.data());
    for (int32_t* cells : arrays) kelp_metering::release(cells, 12, 4);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kClauses));
}
BENCHMARK(BM_GenerateBaseline)->Unit(benchmark::kMillisecond);

}  // namespace
