// A plugin that makes the first report of a call and returns at once, so that `kelp run` with it
// shows what the runner costs up to a plugin's first report. It prints when it reported, in
// CLOCK_MONOTONIC nanoseconds, which the benchmark that started the runner can compare with its
// own clock. Its memory is accounted as a metered plugin's is, so the runner's ledger agrees
// with its counters and the run is judged as any well-behaved plugin's.
#include <time.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "kelp/plugin_abi.h"
#include "tests/fixtures/accounted_plugin.h"

extern "C" {

__attribute__((visibility("default"))) kelp_error* entry_point(const kelp_challenge* challenge, void* data,
                                                               const kelp_callback_ops* ops, const kelp_text* text) {
  if (text->capacity != KELP_TEXT_ABSENT && text->capacity != 0) kelp_test_plugin::give(text->data, text->capacity, 1);
  const uint64_t n = challenge->variable_count;
  auto* values = static_cast<uint8_t*>(kelp_test_plugin::take(n == 0 ? 1 : n, 1));
  if (values == nullptr) __host_alloc_error(n, 1);
  std::memset(values, 0, n);
  kelp_solution solution{n, values, n};
  kelp_error* refused = ops->invoke(data, &solution);
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  std::printf("first report at %" PRIu64 "\n", static_cast<uint64_t>(now.tv_sec) * 1000000000U + now.tv_nsec);
  if (refused != nullptr) {
    if (refused->capacity != 0) kelp_test_plugin::give(refused->message, refused->capacity, 1);
    kelp_test_plugin::give(refused, sizeof(kelp_error), alignof(kelp_error));
  }
  kelp_test_plugin::give(values, n == 0 ? 1 : n, 1);
  return nullptr;
}

__attribute__((visibility("default"))) void help() { std::printf("Reports once and returns.\n"); }
}
