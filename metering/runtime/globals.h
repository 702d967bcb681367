// The five 64-bit globals that the host reads and writes, and the host's allocator imports.
#pragma once

#include <cstdint>

#include "../../include/kelp/plugin_abi.h"  // the host allocator imports

#define KELP_EXPORT __attribute__((visibility("default")))

extern "C" {
// Fuel and signature (published at every commit).
extern KELP_EXPORT int64_t __fuel_remaining;
extern KELP_EXPORT uint64_t __runtime_signature;
// Memory counters (updated in front of every allocator call).
extern KELP_EXPORT int64_t __curr_memory_usage;
extern KELP_EXPORT uint64_t __total_memory_usage;
extern KELP_EXPORT int64_t __max_memory_usage;
}
