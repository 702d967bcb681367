// A plugin that makes the first report of a call and returns at once, so that `kelp run` with it
// shows what the runner costs up to a plugin's first report. It prints when it reported, in
// CLOCK_MONOTONIC nanoseconds, which the benchmark that started the runner can compare with its
// own clock.
#include <time.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "kelp/plugin_abi.h"

extern "C" {

__attribute__((visibility("default"))) int64_t __fuel_remaining = 10000;
__attribute__((visibility("default"))) uint64_t __runtime_signature = 1;
__attribute__((visibility("default"))) int64_t __curr_memory_usage = 0;
__attribute__((visibility("default"))) uint64_t __total_memory_usage = 0;
__attribute__((visibility("default"))) int64_t __max_memory_usage = 0;

__attribute__((visibility("default"))) kelp_error* entry_point(const kelp_challenge* challenge, void* data,
                                                               const kelp_callback_ops* ops, const kelp_text* text) {
  if (text->capacity != KELP_TEXT_ABSENT && text->capacity != 0) __host_dealloc(text->data, text->capacity, 1);
  const uint64_t n = challenge->variable_count;
  auto* values = static_cast<uint8_t*>(__host_alloc_zeroed(n == 0 ? 1 : n, 1));
  if (values == nullptr) __host_alloc_error(n, 1);
  kelp_solution solution{n, values, n};
  kelp_error* refused = ops->invoke(data, &solution);
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  std::printf("first report at %" PRIu64 "\n", static_cast<uint64_t>(now.tv_sec) * 1000000000U + now.tv_nsec);
  if (refused != nullptr) {
    if (refused->capacity != 0) __host_dealloc(refused->message, refused->capacity, 1);
    __host_dealloc(refused, sizeof(kelp_error), alignof(kelp_error));
  }
  __host_dealloc(values, n == 0 ? 1 : n, 1);
  return nullptr;
}

__attribute__((visibility("default"))) void help() { std::printf("Reports once and returns.\n"); }
}
