// The one door to the host's allocator: every allocation, resize and release of the
// library passes here, and the exported memory counters are updated in front of the call.
//
// Each step is one relaxed atomic read-modify-write, in this order: current, total, peak
// (a signed maximum loop fed with the new current value of this very change). A release
// touches only the current count. A null result goes to the host's failure handler.
#pragma once

#include <cstdint>

#include "../runtime/globals.h"

namespace kelp_metering {

namespace detail {

// Adds `amount` to the current count and `growth` to the total, then raises the peak.
inline void account_increase(int64_t amount, uint64_t growth) noexcept {
  int64_t current = __atomic_add_fetch(&__curr_memory_usage, amount, __ATOMIC_RELAXED);
  __atomic_fetch_add(&__total_memory_usage, growth, __ATOMIC_RELAXED);
  // One atomic signed maximum: a single instruction to the metering pass (the retry loop is
  // made later, by the code generator), so a call's fuel and signature do not depend on the
  // peak that earlier calls or other threads left.
  __atomic_fetch_max(&__max_memory_usage, current, __ATOMIC_RELAXED);
}

[[noreturn]] void allocation_failed(uint64_t size, uint64_t align) noexcept;

}  // namespace detail

inline void* allocate(uint64_t size, uint64_t align) noexcept {
  detail::account_increase(static_cast<int64_t>(size), size);
  void* block = __host_alloc(size, align);
  if (block == nullptr) detail::allocation_failed(size, align);
  return block;
}

inline void* allocate_zeroed(uint64_t size, uint64_t align) noexcept {
  detail::account_increase(static_cast<int64_t>(size), size);
  void* block = __host_alloc_zeroed(size, align);
  if (block == nullptr) detail::allocation_failed(size, align);
  return block;
}

inline void* reallocate(void* block, uint64_t old_size, uint64_t align, uint64_t new_size) noexcept {
  int64_t change = static_cast<int64_t>(new_size - old_size);
  detail::account_increase(change, change > 0 ? static_cast<uint64_t>(change) : 0);
  void* resized = __host_realloc(block, old_size, align, new_size);
  if (resized == nullptr) detail::allocation_failed(new_size, align);
  return resized;
}

inline void release(void* block, uint64_t size, uint64_t align) noexcept {
  __atomic_fetch_sub(&__curr_memory_usage, static_cast<int64_t>(size), __ATOMIC_RELAXED);
  __host_dealloc(block, size, align);
}

}  // namespace kelp_metering
