// The runner's cost per run, step by step, beside the plugin's own call on the same small
// instance: an empty forked worker, a worker that loads the plugin, one that forks from a
// preloaded plugin (as `bench --fresh-worker-per-run` does), a worker that makes call after
// call (as `bench` does), and the whole judged run with its JSON line in either kind.
#include <malloc.h>

#include <memory>

#include <benchmark/benchmark.h>

#include "host/call/run_report.h"
#include "host/callbacks.h"
#include "host/instances/generate.h"
#include "host/records.h"
#include "host/sweep/bench.h"

namespace {

const kelp_host::text::TrackValues kTrack{100, 450};

kelp_host::Instance instance() {
  return kelp_host::instances::generate_instance(kelp_host::sweep::bench_seed(2), kTrack);
}

// As a bench worker process does, so that the zlib state of each line's Solution text does
// not go back to the system after every run.
void keep_freed_memory() { mallopt(M_TRIM_THRESHOLD, 64 << 20); }

void BM_EmptyWorker(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(kelp_host::process::run_in_child([](int) {}));
}
BENCHMARK(BM_EmptyWorker)->Unit(benchmark::kMicrosecond);

void BM_PluginCallInProcess(benchmark::State& state) {
  auto plugin = kelp_host::Plugin::load(KELP_PLUGIN_PATH);
  kelp_host::Instance inst = instance();
  kelp_host::HostChallenge challenge(inst.seed, inst.variable_count, inst.clauses, kelp_host::HostChallenge::Borrow{});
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
  kelp_host::call::CallOptions options;
  options.plugin_path = KELP_PLUGIN_PATH;
  for (auto _ : state) benchmark::DoNotOptimize(kelp_host::call::call_plugin(options, inst));
}
BENCHMARK(BM_CallLoadingInWorker)->Unit(benchmark::kMicrosecond);

// The plugin loaded once in this process and never called, as a bench worker holds it.
struct Preloaded {
  std::unique_ptr<kelp_host::Plugin> plugin = kelp_host::Plugin::load(KELP_PLUGIN_PATH);
  kelp_host::call::CallOptions options = [this] {
    kelp_host::call::CallOptions o;
    o.plugin_path = KELP_PLUGIN_PATH;
    o.preloaded = plugin.get();
    return o;
  }();
};

void BM_CallPreloadedInWorker(benchmark::State& state) {
  kelp_host::Instance inst = instance();
  Preloaded preloaded;
  for (auto _ : state) benchmark::DoNotOptimize(kelp_host::call::call_plugin(preloaded.options, inst));
}
BENCHMARK(BM_CallPreloadedInWorker)->Unit(benchmark::kMicrosecond);

void BM_CallInReusedWorker(benchmark::State& state) {
  kelp_host::Instance inst = instance();
  Preloaded preloaded;
  kelp_host::call::CallWorker worker(preloaded.options);
  for (auto _ : state) benchmark::DoNotOptimize(worker.call(inst));
}
BENCHMARK(BM_CallInReusedWorker)->Unit(benchmark::kMicrosecond);

// First argument 0: a worker forked for each run; 1: one worker making call after call.
// Second: 1 with the sandbox (limits and system-call filter), 0 without.
void BM_JudgedRunWithItsLine(benchmark::State& state) {
  keep_freed_memory();
  kelp_host::Instance inst = instance();
  Preloaded preloaded;
  preloaded.options.sandbox = state.range(1) != 0;
  std::unique_ptr<kelp_host::call::CallWorker> worker;
  if (state.range(0) != 0) worker = std::make_unique<kelp_host::call::CallWorker>(preloaded.options);
  state.SetLabel(std::string(worker ? "reused worker" : "fresh worker per run") +
                 (preloaded.options.sandbox ? ", sandbox" : ", no sandbox"));
  for (auto _ : state) {
    kelp_host::call::RunReport report = kelp_host::call::run_plugin(preloaded.options, inst, worker.get());
    benchmark::DoNotOptimize(kelp_host::call::report_json(inst, report));
  }
}
BENCHMARK(BM_JudgedRunWithItsLine)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMicrosecond);

}  // namespace
