/*
 * Serves the plugin's allocation calls from aligned_alloc and free, and keeps one process-wide
 * State that a test steers and reads through the kelp_hardening functions. Allocations, resizes
 * and releases are journaled first, then checked against the refusal rules or the map of live
 * blocks, and only then touch memory. State's mutex is held throughout, also while the counter
 * reader runs, so a reader must not call back into this allocator. Starting a journal clears the
 * events alone: live blocks, mismatches and the request count carry on.
 */
#include "tests/hardening/journal_allocator.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

namespace kelp_hardening {
namespace {

struct State {
  std::mutex mutex;
  CounterReader reader = nullptr;
  bool journaling = false;
  std::vector<Event> events;
  std::map<uintptr_t, std::pair<uint64_t, uint64_t>> live;  // address -> size, alignment
  uint64_t mismatches = 0;
  uint64_t requests = 0;  // allocations and resizes served or refused
  // An absolute value of `requests`, not a distance from now; 0 means disarmed.
  uint64_t fail_at = 0;
  uint64_t refuse_above = UINT64_MAX;
  FailureHandler handler = nullptr;
};

// Never destroyed: a plugin may still call in from other threads while exit() runs.
State& state() {
  static State* s = new State;
  return *s;
}

Counters read_counters(const State& s) { return s.reader == nullptr ? Counters{} : s.reader(); }

// The caller must hold the mutex. The outcome is not yet known here, so refused and mismatched
// requests are journaled too.
void note(State& s, Request kind, uint64_t size, uint64_t align, uint64_t old_size) {
  if (s.journaling) s.events.push_back({kind, size, align, old_size, read_counters(s)});
}

// Counting comes before comparing, so the armed request is the one refused, once; the size limit
// keeps refusing until it is changed.
bool refused(State& s, uint64_t size) {
  ++s.requests;
  return (s.fail_at != 0 && s.requests == s.fail_at) || size > s.refuse_above;
}

// The alignment is raised to at least a pointer's and must be a power of two; the size is rounded
// up to a multiple of it, as aligned_alloc wants. With 8-byte pointers, size 10 at alignment 4
// becomes 16 bytes at 8. Size 0 still gets a block, and the cap of 2^48 keeps the rounding from
// overflowing.
void* fresh_block(uint64_t size, uint64_t align) {
  uint64_t a = align < sizeof(void*) ? sizeof(void*) : align;
  if ((a & (a - 1)) != 0 || size > (uint64_t{1} << 48)) return nullptr;
  return std::aligned_alloc(a, ((size == 0 ? 1 : size) + a - 1) / a * a);
}

bool is_live(const State& s, void* block, uint64_t size, uint64_t align) {
  auto found = s.live.find(reinterpret_cast<uintptr_t>(block));
  return found != s.live.end() && found->second == std::pair{size, align};
}

void* allocate(Request kind, uint64_t size, uint64_t align) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  note(s, kind, size, align, 0);
  if (refused(s, size)) return nullptr;
  void* block = fresh_block(size, align);
  if (block == nullptr) return nullptr;
  if (kind == Request::alloc_zeroed) std::memset(block, 0, size);
  // The size and alignment are stored as asked for, not as rounded, because is_live compares them
  // with what the plugin names later.
  s.live[reinterpret_cast<uintptr_t>(block)] = {size, align};
  return block;
}

}  // namespace

void watch(CounterReader reader) {
  std::lock_guard lock(state().mutex);
  state().reader = reader;
}

void start_journal() {
  std::lock_guard lock(state().mutex);
  state().events.clear();
  state().journaling = true;
}

std::vector<Event> journal() {
  std::lock_guard lock(state().mutex);
  return state().events;
}

void note_callback() {
  std::lock_guard lock(state().mutex);
  note(state(), Request::callback, 0, 0, 0);
}

void fail_request(uint64_t k) {
  std::lock_guard lock(state().mutex);
  // After 7 requests, k = 2 stores 9: the eighth is served and the ninth refused.
  state().fail_at = k == 0 ? 0 : state().requests + k;
}

void refuse_above(uint64_t bytes) {
  std::lock_guard lock(state().mutex);
  state().refuse_above = bytes;
}

void set_failure_handler(FailureHandler handler) {
  std::lock_guard lock(state().mutex);
  state().handler = handler;
}

uint64_t live_block_count() {
  std::lock_guard lock(state().mutex);
  return state().live.size();
}

uint64_t mismatch_count() {
  std::lock_guard lock(state().mutex);
  return state().mismatches;
}

}  // namespace kelp_hardening

using kelp_hardening::Request;
using kelp_hardening::state;

// Declared here without the ABI header's noreturn, so that a test can install a handler
// that breaks the contract and returns, and watch what the plugin does then.
extern "C" {

__attribute__((visibility("default"))) void* __host_alloc(uint64_t size, uint64_t align) {
  return kelp_hardening::allocate(Request::alloc, size, align);
}

__attribute__((visibility("default"))) void* __host_alloc_zeroed(uint64_t size, uint64_t align) {
  return kelp_hardening::allocate(Request::alloc_zeroed, size, align);
}

__attribute__((visibility("default"))) void* __host_realloc(void* block, uint64_t old_size, uint64_t align,
                                                            uint64_t new_size) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  kelp_hardening::note(s, Request::realloc, new_size, align, old_size);
  if (!kelp_hardening::is_live(s, block, old_size, align)) {
    ++s.mismatches;
    return nullptr;
  }
  // A refusal leaves the old block live and unchanged, so the plugin still owns it. A resize that
  // is served moves to a fresh block, never growing in place.
  if (kelp_hardening::refused(s, new_size)) return nullptr;
  void* resized = kelp_hardening::fresh_block(new_size, align);
  if (resized == nullptr) return nullptr;
  std::memcpy(resized, block, old_size < new_size ? old_size : new_size);
  std::free(block);
  s.live.erase(reinterpret_cast<uintptr_t>(block));
  s.live[reinterpret_cast<uintptr_t>(resized)] = {new_size, align};
  return resized;
}

__attribute__((visibility("default"))) void __host_dealloc(void* block, uint64_t size, uint64_t align) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  kelp_hardening::note(s, Request::dealloc, size, align, 0);
  // A null or unknown pointer, or a wrong size or alignment, is counted and nothing is freed.
  if (!kelp_hardening::is_live(s, block, size, align)) {
    ++s.mismatches;
    return;
  }
  s.live.erase(reinterpret_cast<uintptr_t>(block));
  std::free(block);
}

__attribute__((visibility("default"))) void __host_alloc_error(uint64_t size, uint64_t align) {
  kelp_hardening::FailureHandler handler;
  {
    // The lock covers just the copy of the pointer, so a handler may itself use functions that
    // take this mutex.
    std::lock_guard lock(state().mutex);
    handler = state().handler;
  }
  if (handler != nullptr) {
    handler(size, align);
    return;
  }
  std::fprintf(stderr, "test host: allocation of %llu bytes (alignment %llu) failed\n",
               static_cast<unsigned long long>(size), static_cast<unsigned long long>(align));
  // _Exit does not flush stdio, so pending output has to be written out first.
  std::fflush(nullptr);
  std::_Exit(86);
}
}
