// Flips per second at d = 4267, where the search runs on without solving, from 5000 to a
// million variables: the cost per flip as the instance outgrows the caches. The state carries
// over from one iteration to the next; every iteration makes the same number of flips.
#include <benchmark/benchmark.h>

#include <memory>

#include "examples/probsat/search.h"
#include "examples/probsat/settings.h"
#include "tests/examples/probsat/counting_observer.h"
#include "tests/fixtures/instances.h"

namespace {

void Flips(benchmark::State& bench) {
  const auto n = static_cast<uint64_t>(bench.range(0));
  const auto challenge = brindle_instances::generated(n, 4267);
  const probsat::Formula formula = probsat::Formula::build(challenge);
  const probsat::BreakWeights weights = probsat::break_weights(probsat::Settings{}, formula);
  probsat_testing::CountingObserver counting;
  constexpr uint64_t kFlipsPerIteration = 4000000;
  const uint32_t false_count =
      probsat::with_search(formula, weights, kelp::solver_generator(challenge), [&](auto& search) {
        for (auto _ : bench) {
          benchmark::DoNotOptimize(probsat::run(search, {kFlipsPerIteration, 0, UINT64_MAX}, counting));
        }
        return search.false_count();
      });
  bench.SetItemsProcessed(static_cast<int64_t>(counting.flips));
  bench.counters["ns_per_flip"] = benchmark::Counter(static_cast<double>(counting.flips),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  bench.counters["false"] = false_count;
}

BENCHMARK(Flips)->Arg(5000)->Arg(50000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(8);

}  // namespace
