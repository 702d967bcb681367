// What the metering costs probsat: the same call, a fixed number of flips on an instance it
// does not solve in them, with the unmetered plugin and then the metered one in each iteration,
// so that both see the same machine state. Reported: both times and their ratio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>

#include "host/callbacks.h"
#include "host/plugin.h"
#include "host/records.h"
#include "tests/fixtures/instances.h"

namespace {

using kelp_host::Plugin;

std::unique_ptr<kelp_host::HostChallenge> host_instance(uint64_t variable_count, uint32_t per_thousand) {
  const auto challenge = brindle_instances::generated(variable_count, per_thousand);
  kelp_host::Clauses clauses;
  for (const auto& clause : challenge.clauses) clauses.emplace_back(clause.begin(), clause.end());
  kelp_host::Seed seed{};
  std::copy(std::begin(challenge.seed), std::end(challenge.seed), seed.begin());
  return std::make_unique<kelp_host::HostChallenge>(seed, variable_count, std::move(clauses));
}

double timed_call(const Plugin& plugin, const kelp_host::HostChallenge& challenge, const std::string& json) {
  kelp_host::RecordingCallback callback;
  plugin.set_fuel(INT64_MAX);
  const auto start = std::chrono::steady_clock::now();
  kelp_error* error = plugin.call(challenge.record(), callback.data(), callback.ops(), kelp_host::make_text(json));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (error != nullptr) throw std::runtime_error(kelp_host::take_error(error));
  if (callback.solutions().size() != 1) throw std::runtime_error("the instance was solved: the flips are not all made");
  return seconds;
}

void MeteredVersusUnmetered(benchmark::State& bench) {
  std::unique_ptr<Plugin> metered;
  std::unique_ptr<Plugin> unmetered;
  try {
    metered = Plugin::load(PROBSAT_PATH);
    unmetered = Plugin::load(PROBSAT_UNMETERED_PATH);
  } catch (const std::runtime_error& error) {
    // The plugins are built out of tree by the tests, not by this build.
    bench.SkipWithError((std::string(error.what()) + " (build it with: ctest -R probsat_build)").c_str());
    return;
  }
  const auto challenge = host_instance(static_cast<uint64_t>(bench.range(0)), 4267);
  const std::string json = "{\"max_flips\": " + std::to_string(bench.range(1)) + "}";
  double metered_seconds = 0;
  double unmetered_seconds = 0;
  for (auto _ : bench) {
    unmetered_seconds += timed_call(*unmetered, *challenge, json);
    metered_seconds += timed_call(*metered, *challenge, json);
  }
  const auto iterations = static_cast<double>(bench.iterations());
  bench.counters["metered_ms"] = 1000 * metered_seconds / iterations;
  bench.counters["unmetered_ms"] = 1000 * unmetered_seconds / iterations;
  bench.counters["ratio"] = metered_seconds / unmetered_seconds;
}

BENCHMARK(MeteredVersusUnmetered)
    ->Args({5000, 3000000})
    ->Args({50000, 2000000})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace
