#include "metering/memory/accounting.h"

#include <cstdlib>

namespace kelp_metering::detail {

void allocation_failed(uint64_t size, uint64_t align) noexcept {
  // The contract says the handler does not return; if a host's does, stop rather than hand
  // a null block to the caller. The call goes through a pointer without the declaration's
  // noreturn, or the compiler would drop the abort below as unreachable.
  void (*volatile handler)(uint64_t, uint64_t) = &__host_alloc_error;
  handler(size, align);
  std::abort();
}

}  // namespace kelp_metering::detail
