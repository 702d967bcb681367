// Throughput of the draws that sit in the solver's and the generator's inner loops.
#include <benchmark/benchmark.h>

#include "random/chacha.h"
#include "random/draws.h"
#include "random/range_sampler.h"
#include "random/xoshiro.h"

namespace {

void BM_ChaChaDrawU64(benchmark::State& state) {
  // Seeding happens once, outside the timed loop, and the generator's state runs on from one
  // iteration to the next, so successive draws differ.
  auto g = kelp_random::ChaChaGenerator::from_seed_u64(42);
  for (auto _ : state) benchmark::DoNotOptimize(g.draw_u64());
  // One draw per iteration, so the reported items per second are draws per second.
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ChaChaDrawU64);

void BM_ChaChaDrawU32(benchmark::State& state) {
  auto g = kelp_random::ChaChaGenerator::from_seed_u64(42);
  // Same seed and generator as the 64-bit case, so the two results differ only by the width of the
  // draw.
  for (auto _ : state) benchmark::DoNotOptimize(g.draw_u32());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ChaChaDrawU32);

void BM_XoshiroDrawU64(benchmark::State& state) {
  auto g = kelp_random::XoshiroGenerator::from_seed_u64(42);
  for (auto _ : state) benchmark::DoNotOptimize(g.draw_u64());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_XoshiroDrawU64);

// The generator's variable sampler for n = 1,000,000.
void BM_RangeSamplerSample(benchmark::State& state) {
  auto g = kelp_random::XoshiroGenerator::from_seed_u64(42);
  // Built before the loop, so the time is that of sample alone and whatever create works out from
  // the bounds is left out.
  const auto sampler = kelp_random::RangeSampler::create(1, 1000001);
  for (auto _ : state) benchmark::DoNotOptimize(sampler.sample(g));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RangeSamplerSample);

// The solver's clause pick.
void BM_ChaChaDrawBelow(benchmark::State& state) {
  auto g = kelp_random::ChaChaGenerator::from_seed_u64(42);
  // The bound is passed on every call, so any work that depends on it is timed, unlike in the
  // sampler case. 4267 is the clause count of 1000 variables at 4267 clauses per thousand.
  for (auto _ : state) benchmark::DoNotOptimize(kelp_random::draw_below(g, 4267));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ChaChaDrawBelow);

}  // namespace
