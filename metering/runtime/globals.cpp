// Definitions of the exported globals. Compiled without the metering pass.
#include "metering/runtime/globals.h"

extern "C" {
KELP_EXPORT int64_t __fuel_remaining = 10000;
// Fixed at build time; any non-zero value serves, this one spells "kelp sig".
KELP_EXPORT uint64_t __runtime_signature = 0x6B656C7020736967ULL;
KELP_EXPORT int64_t __curr_memory_usage = 0;
KELP_EXPORT uint64_t __total_memory_usage = 0;
KELP_EXPORT int64_t __max_memory_usage = 0;
}
