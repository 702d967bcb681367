// Steps per second of the search through the plugins, metered and unmetered, on generated
// instances at d = 4267. The plugins are builds of the product whose search is one round of
// kSteps steps without a time limit, and one round of no steps, so that the time of set-up,
// the perturbation and the call itself can be subtracted: steps per second = kSteps over the
// difference. Each iteration calls all four, so that they see the same machine state.
// Reported: both rates and the metered time per step over the unmetered; each size runs with the
// host's huge pages off and on.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>

#include "challenges/satisfiability/challenge.h"
#include "host/callbacks.h"
#include "host/host_allocator.h"
#include "host/plugin.h"
#include "host/records.h"

namespace {

using kelp_host::Plugin;

const Plugin& loaded(const char* path) {
  // Four plugins, loaded once each for the whole run.
  static std::unique_ptr<Plugin> plugins[4];
  static const char* paths[4] = {};
  for (int i = 0; i < 4; ++i) {
    if (paths[i] == nullptr) {
      paths[i] = path;
      plugins[i] = Plugin::load(path);
      plugins[i]->set_fuel(INT64_MAX);
    }
    if (paths[i] == path) return *plugins[i];
  }
  throw std::logic_error("more than four plugins");
}

std::unique_ptr<kelp_host::HostChallenge> generated(uint64_t variable_count) {
  uint8_t seed[32];
  for (int i = 0; i < 32; ++i) seed[i] = static_cast<uint8_t>(i);
  auto challenge = kelp_challenges::satisfiability::Challenge::generate_instance(seed, {variable_count, 4267});
  kelp_host::Clauses clauses;
  for (const auto& clause : challenge.clauses) clauses.emplace_back(clause.begin(), clause.end());
  kelp_host::Seed host_seed{};
  std::copy(std::begin(challenge.seed), std::end(challenge.seed), host_seed.begin());
  return std::make_unique<kelp_host::HostChallenge>(host_seed, variable_count, std::move(clauses));
}

// Seconds of one call. At d = 4267 the list never empties, so no call reports a solution.
double call_seconds(const Plugin& plugin, const kelp_host::HostChallenge& challenge) {
  kelp_host::RecordingCallback callback;
  const auto start = std::chrono::steady_clock::now();
  kelp_error* error = plugin.call(challenge.record(), callback.data(), callback.ops(), kelp_host::absent_text());
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (error != nullptr) throw std::runtime_error(kelp_host::take_error(error));
  if (callback.solutions().size() != 1)
    throw std::runtime_error("the search reported a solution: the steps were not all made");
  return seconds;
}

// Arguments: the variable count, and whether the host lays big blocks on huge pages.
void PluginSteps(benchmark::State& bench) {
  kelp_host::set_huge_pages(bench.range(1) != 0);
  const auto challenge = generated(static_cast<uint64_t>(bench.range(0)));
  double metered = 0;
  double unmetered = 0;
  for (auto _ : bench) {
    unmetered += call_seconds(loaded(KELP_STEPS_UNMETERED), *challenge) -
                 call_seconds(loaded(KELP_NO_STEPS_UNMETERED), *challenge);
    metered +=
        call_seconds(loaded(KELP_STEPS_METERED), *challenge) - call_seconds(loaded(KELP_NO_STEPS_METERED), *challenge);
  }
  const double steps = static_cast<double>(KELP_PLUGIN_STEPS) * static_cast<double>(bench.iterations());
  bench.counters["unmetered_steps_per_s"] = steps / unmetered;
  bench.counters["metered_steps_per_s"] = steps / metered;
  bench.counters["metered_over_unmetered"] = metered / unmetered;
}

BENCHMARK(PluginSteps)
    ->ArgsProduct({{1000, 5000, 50000, 200000, 1000000}, {0, 1}})
    ->ArgNames({"n", "huge_pages"})
    ->Unit(benchmark::kSecond)
    ->Iterations(2);

}  // namespace
