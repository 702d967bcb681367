// What the metering costs the solver: each iteration solves the same generated instance with
// the unmetered plugin, then with the metered one, so that both see the same machine state.
// Reported: the metered time per call, the unmetered time, and their ratio. The same for the
// profiling build against the metered one (what `kelp profile` costs over `kelp run`), and for
// the build with budget checks on loop back edges (BOUNDED_LOOPS) against the metered one.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "challenges/satisfiability/challenge.h"
#include "host/callbacks.h"
#include "host/plugin.h"
#include "host/records.h"

namespace {

using kelp_host::Plugin;

const Plugin& metered() {
  static std::unique_ptr<Plugin> loaded = Plugin::load(KELP_PLUGIN_PATH);
  return *loaded;
}

const Plugin& unmetered() {
  static std::unique_ptr<Plugin> loaded = Plugin::load(KELP_UNMETERED_PLUGIN_PATH);
  return *loaded;
}

const Plugin& profiled() {
  static std::unique_ptr<Plugin> loaded = Plugin::load(KELP_PROFILE_PLUGIN_PATH);
  return *loaded;
}

const Plugin& bounded_loops() {
  static std::unique_ptr<Plugin> loaded = Plugin::load(KELP_BOUNDED_LOOPS_PLUGIN_PATH);
  return *loaded;
}

// An instance from the challenge's own generator, copied into host memory.
std::unique_ptr<kelp_host::HostChallenge> generated(uint64_t variable_count, uint32_t per_thousand, uint8_t seed_byte) {
  uint8_t seed[32];
  for (int i = 0; i < 32; ++i) seed[i] = static_cast<uint8_t>(seed_byte + i);
  auto challenge = kelp_challenges::satisfiability::Challenge::generate_instance(seed, {variable_count, per_thousand});
  kelp_host::Clauses clauses;
  for (const auto& clause : challenge.clauses) clauses.emplace_back(clause.begin(), clause.end());
  kelp_host::Seed host_seed{};
  std::copy(std::begin(challenge.seed), std::end(challenge.seed), host_seed.begin());
  return std::make_unique<kelp_host::HostChallenge>(host_seed, variable_count, std::move(clauses));
}

// One call; the number of reports (2 when the search found its assignment).
size_t solve(const Plugin& plugin, const kelp_host::HostChallenge& challenge) {
  kelp_host::RecordingCallback callback;
  kelp_error* error = plugin.call(challenge.record(), callback.data(), callback.ops(), kelp_host::absent_text());
  if (error != nullptr) throw std::runtime_error(kelp_host::take_error(error));
  return callback.solutions().size();
}

double seconds(const std::function<void()>& work) {
  auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Times `measured` and `baseline` alternately on the same instance; the iteration time is the
// measured plugin's.
void compare(benchmark::State& state, const Plugin& measured, const Plugin& baseline, const char* baseline_name) {
  const auto challenge = generated(static_cast<uint64_t>(state.range(0)), static_cast<uint32_t>(state.range(1)),
                                   static_cast<uint8_t>(state.range(2)));
  measured.set_fuel(INT64_MAX);
  baseline.set_fuel(INT64_MAX);
  double measured_total = 0;
  double baseline_total = 0;
  size_t reports = 0;
  int64_t fuel_before = measured.globals().fuel_remaining;
  for (auto _ : state) {
    baseline_total += seconds([&] { reports = solve(baseline, *challenge); });
    double once = seconds([&] { benchmark::DoNotOptimize(solve(measured, *challenge)); });
    measured_total += once;
    state.SetIterationTime(once);
  }
  const auto iterations = static_cast<double>(state.iterations());
  state.counters[std::string(baseline_name) + "_ms"] = 1e3 * baseline_total / iterations;
  state.counters["ratio"] = measured_total / baseline_total;
  state.counters["fuel"] = static_cast<double>(fuel_before - measured.globals().fuel_remaining) / iterations;
  state.counters["reports"] = static_cast<double>(reports);
}

void SolveMeteredVersusUnmetered(benchmark::State& state) { compare(state, metered(), unmetered(), "unmetered"); }

void SolveProfiledVersusMetered(benchmark::State& state) { compare(state, profiled(), metered(), "metered"); }

// The same charges plus a check of the pending fuel on every loop back edge.
void SolveBoundedLoopsVersusMetered(benchmark::State& state) { compare(state, bounded_loops(), metered(), "metered"); }

// Variables, clauses per thousand variables, seed: instances whose search ends with a report
// after a few to a few hundred milliseconds, so that the search loop dominates.
void instances(benchmark::internal::Benchmark* family) {
  family->Args({300, 600, 1})
      ->Args({1000, 500, 1})
      ->Args({3000, 450, 1})
      ->Args({5000, 420, 2})
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
}

BENCHMARK(SolveMeteredVersusUnmetered)->Apply(instances);
BENCHMARK(SolveProfiledVersusMetered)->Apply(instances);
BENCHMARK(SolveBoundedLoopsVersusMetered)->Apply(instances);

}  // namespace
