// WalkSAT::create on large generated instances (linear in the instance), and its peak
// memory through the accounting layer against the bytes of the challenge's clause arrays.
#include <benchmark/benchmark.h>

#include "kelp-algorithms/src/satisfiability/brindle/walksat.h"
#include "metering/runtime/globals.h"
#include "tests/fixtures/instances.h"

namespace {

namespace brindle = kelp_algorithms::satisfiability::brindle;

// Sums capacities rather than sizes, because spare room in a vector takes memory too. The
// Challenge object itself is not counted, only the outer array and each clause's literals at 4
// bytes apiece.
uint64_t clause_array_bytes(const brindle_instances::Challenge& challenge) {
  uint64_t bytes = challenge.clauses.capacity() * sizeof(brindle_instances::Clause);
  for (const auto& clause : challenge.clauses) bytes += clause.capacity() * sizeof(int32_t);
  return bytes;
}

void Setup(benchmark::State& bench) {
  const auto n = static_cast<uint64_t>(bench.range(0));
  const brindle_instances::Challenge challenge = brindle_instances::generated(n, 4267);
  int64_t peak = 0;
  for (auto _ : bench) {
    const int64_t before = __curr_memory_usage;
    // Lowering the high-water mark to the current usage keeps the memory used while generating the
    // challenge, or by an earlier iteration, out of this peak.
    __max_memory_usage = before;
    brindle::WalkSAT state = brindle::WalkSAT::create(challenge);
    benchmark::DoNotOptimize(state.unsat_clauses().size());
    // Read while the state is still alive; its destruction follows at the end of the body, inside
    // the timed loop. The last iteration's value is the one reported.
    peak = __max_memory_usage - before;
  }
  const auto clauses = static_cast<double>(challenge.clauses.size());
  // The rate flag divides by elapsed time and the invert flag flips the result: 4,000,000 clauses
  // in 2 s give 5e-7 seconds per clause.
  bench.counters["seconds_per_clause"] = benchmark::Counter(clauses * static_cast<double>(bench.iterations()),
                                                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  bench.counters["peak_over_clause_bytes"] =
      static_cast<double>(peak) / static_cast<double>(clause_array_bytes(challenge));
}

BENCHMARK(Setup)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace
