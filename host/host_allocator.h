// The host side of the allocator contract: the five imports a plugin needs, exported from
// the host executable (link `kelp_host_allocator` and enable exports), and the controls that
// tests and the runner use on them.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

struct kelp_allocation_site;  // metering/profile/profile_abi.h

namespace kelp_host {

struct LiveBlock {
  uintptr_t address;
  uint64_t size;
  uint64_t align;
};

// Strict mode tracks every live block and records each release or resize whose pointer,
// size or alignment does not match a live block (such calls are then not carried out).
void set_strict(bool strict);

// Whether blocks of 1 MiB and more are laid on transparent huge pages (on by default; the
// benchmarks turn it off to measure what it is worth).
void set_huge_pages(bool on);
std::vector<std::string> take_violations();
std::vector<LiveBlock> live_blocks();
uint64_t allocation_count();  // fresh allocations and resizes served so far

// The host's own count of a call, kept in strict mode from begin_ledger on: what the plugin's
// three memory counters must read if it accounted every request as it should (requests that
// were refused included), and the blocks handed out since that are still live.
struct Ledger {
  int64_t current = 0;
  uint64_t total = 0;
  int64_t peak = 0;
  uint64_t leaked_blocks = 0;
  uint64_t leaked_bytes = 0;
};
// Starts counting from the plugin's counters as they stand; blocks live now are not the call's.
void begin_ledger(int64_t current, uint64_t total, int64_t peak);
// The count so far; `handed_over` blocks (an error object returned) are not counted as leaked.
Ledger ledger(std::initializer_list<const void*> handed_over = {});
// Where the plugin says its current allocator call comes from: a profiling build's
// __kelp_profile_allocation_site, registered by Plugin::load (null: none). In strict mode each
// block keeps its site; leak_sites() gives, for the blocks that ledger() counts as leaked,
// one line per site: "64 B allocated at FILE:LINE:COLUMN in FUNCTION".
using AllocationSiteSource = const kelp_allocation_site* (*)() noexcept;
void set_allocation_site_source(AllocationSiteSource source);
std::vector<std::string> leak_sites(std::initializer_list<const void*> handed_over = {});
// Whether a live block starts at `ptr` (strict mode), and its size and alignment (`block` may be null).
bool live_block(const void* ptr, LiveBlock* block);
// Whether the block at `ptr` is live and was made before the ledger began (strict mode): a block
// handed to the call that the call did not release.
bool live_from_before_ledger(const void* ptr);
// Whether [ptr, ptr + size) lies inside one live block (strict mode).
bool inside_live_block(const void* ptr, uint64_t size);

// Makes the k-th allocation request from now (1-based; fresh or resize) return null; 0 disarms.
void fail_allocation(uint64_t k);

// What __host_alloc_error does: by default it prints the request on standard error and ends
// the process with KELP_EXIT_ALLOCATION_FAILURE. A test may install its own (it must not return).
using AllocationFailureHandler = void (*)(uint64_t size, uint64_t align);
void set_allocation_failure_handler(AllocationFailureHandler handler);

}  // namespace kelp_host
