// The host side of the allocator contract: the five imports a plugin needs, exported from
// the host executable (link `kelp_host_allocator` and enable exports), and the controls that
// tests and the runner use on them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kelp_host {

struct LiveBlock {
  uintptr_t address;
  uint64_t size;
  uint64_t align;
};

// Strict mode tracks every live block and records each release or resize whose pointer,
// size or alignment does not match a live block (such calls are then not carried out).
void set_strict(bool strict);
std::vector<std::string> take_violations();
std::vector<LiveBlock> live_blocks();
uint64_t allocation_count();  // fresh allocations and resizes served so far

// Makes the k-th allocation request from now (1-based; fresh or resize) return null; 0 disarms.
void fail_allocation(uint64_t k);

// What __host_alloc_error does: by default it prints the request on standard error and ends
// the process with KELP_EXIT_ALLOCATION_FAILURE. A test may install its own (it must not return).
using AllocationFailureHandler = void (*)(uint64_t size, uint64_t align);
void set_allocation_failure_handler(AllocationFailureHandler handler);

}  // namespace kelp_host
