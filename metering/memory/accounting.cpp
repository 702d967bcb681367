#include "metering/memory/accounting.h"

#include <cstdlib>

namespace kelp_metering::detail {

void allocation_failed(uint64_t size, uint64_t align) noexcept {
  __host_alloc_error(size, align);
  // The contract says the handler does not return; if a host's does, stop rather than
  // hand a null block to the caller.
  std::abort();
}

}  // namespace kelp_metering::detail
