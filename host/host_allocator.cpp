/*
 * Serves a plugin's memory requests through the exported __host_ functions, and lets the host
 * watch, check and fail them. Requests and queries share one State under one mutex. In strict mode
 * each block served is recorded by address; releases and resizes are checked against that record,
 * and the leak and liveness queries read it, so they know nothing of blocks served outside strict
 * mode. A ledger started with begin_ledger before a plugin call follows the call's byte counts,
 * and the request numbers tell its blocks from older ones.
 */
#include "host/host_allocator.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

#include "kelp/plugin_abi.h"
#include "metering/profile/profile_abi.h"

namespace kelp_host {
namespace {

struct Block {
  uint64_t size;
  uint64_t align;
  // Taken from State::served, so it orders blocks by age and can be compared with ledger_from.
  uint64_t serial = 0;                         // which request made it
  // Only the pointer is kept, so the site must stay readable for as long as leak_sites may be
  // asked about the block.
  const kelp_allocation_site* site = nullptr;  // where the plugin requested it, when it says
};

// Everything here is read and written with mutex held. The mutex is not recursive, so code running
// under it must not call the public functions of this namespace.
struct State {
  std::mutex mutex;
  bool strict = false;
  std::map<uintptr_t, Block> live;
  std::vector<std::string> violations;
  uint64_t served = 0;
  uint64_t fail_at = 0;  // absolute request number to fail; 0 = never
  AllocationFailureHandler on_failure = nullptr;
  Ledger ledger;
  // At its initial value no ledger runs: count does nothing, and no block is new enough to be a
  // leak.
  uint64_t ledger_from = UINT64_MAX;  // the first request of the ledger's call
  AllocationSiteSource site_source = nullptr;
};

// Runs with the mutex held, so the source must not allocate through the host or call back into it.
const kelp_allocation_site* site_of_request(const State& s) {
  return s.site_source != nullptr ? s.site_source() : nullptr;
}

// As the plugin must account a request before making it (signed current, peak by signed max).
void count(State& s, int64_t delta) {
  if (s.ledger_from == UINT64_MAX) return;
  // Added as unsigned numbers, where wrapping is defined, because the sizes come from the plugin
  // and could overflow a signed sum.
  s.ledger.current = static_cast<int64_t>(static_cast<uint64_t>(s.ledger.current) + static_cast<uint64_t>(delta));
  if (delta > 0) s.ledger.total += static_cast<uint64_t>(delta);
  if (s.ledger.current > s.ledger.peak) s.ledger.peak = s.ledger.current;
}

// Never destroyed: a plugin call on another thread may still allocate while exit() runs.
State& state() {
  static State* s = new State;
  return *s;
}

// Blocks of half a huge page and more are laid on huge pages: a solver's big arrays are read
// at random, and with 4 KiB pages the address translation, not the cache, bounds it. The
// rounding up costs a block at most as much again.
constexpr uint64_t kHugePage = uint64_t{2} << 20;
// A lone switch that guards no other data, so relaxed access is enough and raw_alloc needs no lock
// for it.
std::atomic<bool> huge_pages{true};

void* raw_alloc(uint64_t size, uint64_t align) {
  // Small alignments, 0 included, are raised to that of a pointer, which aligned_alloc accepts.
  uint64_t a = align < sizeof(void*) ? sizeof(void*) : align;
  // No machine serves more than 2^47 bytes; refusing here keeps absurd requests from the C
  // allocator (which a sanitizer turns into an abort rather than a null).
  if (size > (uint64_t{1} << 47) || (a & (a - 1)) != 0) return nullptr;
  const bool huge = size >= kHugePage / 2 && huge_pages.load(std::memory_order_relaxed);
  if (huge && a < kHugePage) a = kHugePage;
  // aligned_alloc wants a size that is a multiple of the alignment, and an empty request still
  // gets a block of its own. With huge pages 1 MiB becomes 2 MiB and 3 MiB becomes 4 MiB. The sum
  // cannot wrap, as size is at most 2^47 and a at most 2^63.
  uint64_t rounded = ((size == 0 ? 1 : size) + a - 1) / a * a;
  void* block = std::aligned_alloc(a, rounded);
  if (huge && block != nullptr) (void)madvise(block, rounded, MADV_HUGEPAGE);  // advice only
  return block;
}

// True when this request should fail (armed failure point reached).
bool should_fail(State& s) {
  // A request that is made to fail still uses up its number, so the point passes and later
  // requests succeed.
  ++s.served;
  return s.fail_at != 0 && s.served == s.fail_at;
}

// Expects the mutex to be held. The line goes to stderr at once and is also kept for
// take_violations.
void violation(State& s, const char* what, void* ptr, uint64_t size, uint64_t align) {
  char line[200];
  auto found = s.live.find(reinterpret_cast<uintptr_t>(ptr));
  if (found == s.live.end()) {
    // No address: a line must read the same in every run of the same call.
    std::snprintf(line, sizeof line, "%s of a block (size %llu, align %llu): no such live block", what,
                  static_cast<unsigned long long>(size), static_cast<unsigned long long>(align));
  } else {
    std::snprintf(line, sizeof line, "%s of a block with size %llu, align %llu; the block has size %llu, align %llu",
                  what, static_cast<unsigned long long>(size), static_cast<unsigned long long>(align),
                  static_cast<unsigned long long>(found->second.size),
                  static_cast<unsigned long long>(found->second.align));
  }
  std::fprintf(stderr, "host allocator: %s\n", line);
  s.violations.emplace_back(line);
}

bool matches(State& s, void* ptr, uint64_t size, uint64_t align) {
  auto found = s.live.find(reinterpret_cast<uintptr_t>(ptr));
  return found != s.live.end() && found->second.size == size && found->second.align == align;
}

void* allocate(uint64_t size, uint64_t align, bool zeroed) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  // Counted before the request can fail, so a refused request stays in the ledger just as in the
  // plugin's own account.
  count(s, static_cast<int64_t>(size));
  if (should_fail(s)) return nullptr;
  void* block = raw_alloc(size, align);
  if (block == nullptr) return nullptr;
  if (zeroed) std::memset(block, 0, size);
  // The size recorded is the one asked for, not the rounded one, because the plugin must give the
  // same size back on release.
  if (s.strict) s.live[reinterpret_cast<uintptr_t>(block)] = Block{size, align, s.served, site_of_request(s)};
  return block;
}

}  // namespace

void set_huge_pages(bool on) { huge_pages.store(on, std::memory_order_relaxed); }

void set_strict(bool strict) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.strict = strict;
  // Leaving strict mode forgets the live blocks. Blocks served while it is off are unknown once it
  // is on again, and releasing one would be reported, so switch only while none is outstanding.
  if (!strict) s.live.clear();
}

std::vector<std::string> take_violations() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return std::exchange(s.violations, {});
}

std::vector<LiveBlock> live_blocks() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  std::vector<LiveBlock> blocks;
  for (const auto& [address, block] : s.live) blocks.push_back({address, block.size, block.align});
  return blocks;
}

void begin_ledger(int64_t current, uint64_t total, int64_t peak) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.ledger = Ledger{current, total, peak, 0, 0};
  // The next request is the first that belongs to the call; blocks with lower numbers are older
  // and not its leaks.
  s.ledger_from = s.served + 1;
}

Ledger ledger(std::initializer_list<const void*> handed_over) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  // Leaks are added to a copy, so asking again does not count them twice. Blocks in handed_over
  // are the call's results, not leaks.
  Ledger result = s.ledger;
  for (const auto& [address, block] : s.live) {
    if (block.serial < s.ledger_from) continue;
    bool handed = false;
    for (const void* ptr : handed_over) handed = handed || reinterpret_cast<uintptr_t>(ptr) == address;
    if (handed) continue;
    ++result.leaked_blocks;
    result.leaked_bytes += block.size;
  }
  return result;
}

void set_allocation_site_source(AllocationSiteSource source) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.site_source = source;
}

std::vector<std::string> leak_sites(std::initializer_list<const void*> handed_over) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  std::map<std::string, std::pair<uint64_t, uint64_t>> found;  // site: blocks, bytes
  for (const auto& [address, block] : s.live) {
    // Blocks without a site are left out, so these lines may add up to less than the ledger's
    // leaked bytes.
    if (block.serial < s.ledger_from || block.site == nullptr) continue;
    bool handed = false;
    for (const void* ptr : handed_over) handed = handed || reinterpret_cast<uintptr_t>(ptr) == address;
    if (handed) continue;
    const kelp_allocation_site& site = *block.site;
    std::string where = std::string(site.file != nullptr ? site.file : "?") + ":" + std::to_string(site.line) + ":" +
                        std::to_string(site.column);
    if (site.function != nullptr && *site.function != '\0') where += " in " + std::string(site.function);
    // Blocks from one place are merged under its text: two of 64 B give one line of 128 B that
    // ends in "(2 blocks)". The map also puts the lines in a fixed order.
    auto& [blocks, bytes] = found[where];
    ++blocks;
    bytes += block.size;
  }
  std::vector<std::string> lines;
  lines.reserve(found.size());
  for (const auto& [where, figures] : found) {
    lines.push_back(std::to_string(figures.second) + " B allocated at " + where +
                    (figures.first == 1 ? "" : " (" + std::to_string(figures.first) + " blocks)"));
  }
  return lines;
}

bool live_block(const void* ptr, LiveBlock* block) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  auto found = s.live.find(reinterpret_cast<uintptr_t>(ptr));
  if (found == s.live.end()) return false;
  if (block != nullptr) *block = LiveBlock{found->first, found->second.size, found->second.align};
  return true;
}

bool live_from_before_ledger(const void* ptr) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  auto found = s.live.find(reinterpret_cast<uintptr_t>(ptr));
  return found != s.live.end() && found->second.serial < s.ledger_from;
}

bool inside_live_block(const void* ptr, uint64_t size) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  auto address = reinterpret_cast<uintptr_t>(ptr);
  // The first block that starts after the address; the one before it is the only one that can
  // contain it.
  auto after = s.live.upper_bound(address);
  if (after == s.live.begin()) return false;
  --after;
  uint64_t offset = address - after->first;
  // Written as a subtraction so that a huge size cannot wrap. In a block of 64 bytes at offset 40,
  // a size of 24 fits and 25 does not.
  return offset <= after->second.size && size <= after->second.size - offset;
}

uint64_t allocation_count() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return s.served;
}

void fail_allocation(uint64_t k) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  // Turns the relative k into an absolute number: after 10 requests, k = 3 fails the 13th. k = 0
  // disarms the point.
  s.fail_at = k == 0 ? 0 : s.served + k;
}

void set_allocation_failure_handler(AllocationFailureHandler handler) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.on_failure = handler;
}

}  // namespace kelp_host

using kelp_host::state;

extern "C" {

__attribute__((visibility("default"))) void* __host_alloc(uint64_t size, uint64_t align) {
  return kelp_host::allocate(size, align, false);
}

__attribute__((visibility("default"))) void* __host_alloc_zeroed(uint64_t size, uint64_t align) {
  return kelp_host::allocate(size, align, true);
}

__attribute__((visibility("default"))) void* __host_realloc(void* ptr, uint64_t old_size, uint64_t align,
                                                            uint64_t new_size) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  // The unsigned difference wraps on shrinking and the cast makes it negative: 16 to 8 bytes gives
  // -8.
  kelp_host::count(s, static_cast<int64_t>(new_size - old_size));
  if (s.strict && !kelp_host::matches(s, ptr, old_size, align)) {
    kelp_host::violation(s, "resize", ptr, old_size, align);
    // The old block is left as it was, and the refused resize takes no request number, as
    // should_fail has not run yet.
    return nullptr;
  }
  if (kelp_host::should_fail(s)) return nullptr;
  // A fresh block every time, since std::realloc does not promise the alignment. Until the copy is
  // made the old block stays valid, so a failure here loses nothing.
  void* block = kelp_host::raw_alloc(new_size, align);
  if (block == nullptr) return nullptr;
  std::memcpy(block, ptr, old_size < new_size ? old_size : new_size);
  std::free(ptr);
  if (s.strict) {
    s.live.erase(reinterpret_cast<uintptr_t>(ptr));
    // The moved block takes the number of this request, so an older block resized during a call
    // counts as the call's own from then on.
    s.live[reinterpret_cast<uintptr_t>(block)] = {new_size, align, s.served, site_of_request(s)};
  }
  return block;
}

__attribute__((visibility("default"))) void __host_dealloc(void* ptr, uint64_t size, uint64_t align) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  kelp_host::count(s, -static_cast<int64_t>(size));
  if (s.strict) {
    if (!kelp_host::matches(s, ptr, size, align)) {
      kelp_host::violation(s, "release", ptr, size, align);
      // Nothing is freed on a mismatch: the pointer may not be a block at all, or may have been
      // released before.
      return;
    }
    s.live.erase(reinterpret_cast<uintptr_t>(ptr));
  }
  std::free(ptr);
}

__attribute__((visibility("default"))) void __host_alloc_error(uint64_t size, uint64_t align) {
  kelp_host::AllocationFailureHandler handler;
  {
    // The handler is copied out and the lock dropped before the call, so that the handler may
    // itself use the allocator without a deadlock.
    std::lock_guard lock(state().mutex);
    handler = state().on_failure;
  }
  if (handler != nullptr) handler(size, align);
  std::fprintf(stderr, "host: allocation of %llu bytes (alignment %llu) failed\n",
               static_cast<unsigned long long>(size), static_cast<unsigned long long>(align));
  // _Exit runs no exit handlers and flushes no streams, so buffered output has to be written here.
  // This is reached only without a handler or when the handler returns.
  std::fflush(nullptr);
  std::_Exit(KELP_EXIT_ALLOCATION_FAILURE);
}
}
