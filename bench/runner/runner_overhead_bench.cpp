// The runner's cost per run, step by step, beside the plugin's own call on the same small
// instance: an empty forked worker, a worker that loads the plugin, one that forks from a
// preloaded plugin (as bench workers do), and the whole judged run with its JSON line.
#include <benchmark/benchmark.h>

#include "host/generate.h"
#include "host/callbacks.h"
#include "host/records.h"
#include "host/run/bench.h"
#include "host/run/run_report.h"

namespace {

const kelp_host::text::TrackValues kTrack{100, 450};

kelp_host::Instance instance() { return kelp_host::generate_instance(kelp_host::run::bench_seed(2), kTrack); }

void BM_EmptyWorker(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(kelp_host::run_in_child([](int) {}));
}
BENCHMARK(BM_EmptyWorker)->Unit(benchmark::kMicrosecond);

void BM_PluginCallInProcess(benchmark::State& state) {
  auto plugin = kelp_host::Plugin::load(KELP_PLUGIN_PATH);
  kelp_host::Instance inst = instance();
  kelp_host::HostChallenge challenge(inst.seed, inst.variable_count, inst.clauses);
  for (auto _ : state) {
    kelp_host::RecordingCallback callback;
    plugin->set_fuel(INT64_MAX);
    kelp_error* error = plugin->call(challenge.record(), callback.data(), callback.ops(), kelp_host::absent_text());
    if (error != nullptr) kelp_host::take_error(error);
    benchmark::DoNotOptimize(callback.solutions().size());
  }
}
BENCHMARK(BM_PluginCallInProcess)->Unit(benchmark::kMicrosecond);

void BM_CallLoadingInWorker(benchmark::State& state) {
  kelp_host::Instance inst = instance();
  kelp_host::run::CallOptions options;
  options.plugin_path = KELP_PLUGIN_PATH;
  for (auto _ : state) benchmark::DoNotOptimize(kelp_host::run::call_plugin(options, inst));
}
BENCHMARK(BM_CallLoadingInWorker)->Unit(benchmark::kMicrosecond);

void BM_CallPreloadedInWorker(benchmark::State& state) {
  kelp_host::Instance inst = instance();
  auto plugin = kelp_host::Plugin::load(KELP_PLUGIN_PATH);
  kelp_host::run::CallOptions options;
  options.plugin_path = KELP_PLUGIN_PATH;
  options.preloaded = plugin.get();
  for (auto _ : state) benchmark::DoNotOptimize(kelp_host::run::call_plugin(options, inst));
}
BENCHMARK(BM_CallPreloadedInWorker)->Unit(benchmark::kMicrosecond);

void BM_JudgedRunWithItsLine(benchmark::State& state) {
  kelp_host::Instance inst = instance();
  auto plugin = kelp_host::Plugin::load(KELP_PLUGIN_PATH);
  kelp_host::run::CallOptions options;
  options.plugin_path = KELP_PLUGIN_PATH;
  options.preloaded = plugin.get();
  for (auto _ : state) {
    kelp_host::run::RunReport report = kelp_host::run::run_plugin(options, inst);
    benchmark::DoNotOptimize(kelp_host::run::report_json(inst, report).dump());
  }
}
BENCHMARK(BM_JudgedRunWithItsLine)->Unit(benchmark::kMicrosecond);

}  // namespace
