// A test host's allocator that writes every request of the plugin into a journal, together
// with the plugin's memory counters as they stand when the request arrives (the plugin
// accounts a request before it makes it, so they already include it). It can refuse the
// k-th allocation or every allocation above a size, so that a test sees exactly where and
// how the plugin meets an allocation failure.
//
// Link this instead of the host library's allocator (see tests/hardening/CMakeLists.txt).
#pragma once

#include <cstdint>
#include <vector>

namespace kelp_hardening {

enum class Request : uint64_t { alloc = 1, alloc_zeroed, realloc, dealloc, callback };

struct Counters {
  int64_t current;
  uint64_t total;
  int64_t peak;
  friend bool operator==(const Counters&, const Counters&) = default;
};

// One request, as the allocator (or, for `callback`, the test's callback) saw it. For a
// resize `size` is the new size and `old_size` the old one.
struct Event {
  Request kind;
  uint64_t size;
  uint64_t align;
  uint64_t old_size;
  Counters counters;
  friend bool operator==(const Event&, const Event&) = default;
};

// How the journal reads the plugin's counters; null reads zeros.
using CounterReader = Counters (*)();
void watch(CounterReader reader);

// Journaling is off until started; a start clears the journal.
void start_journal();
std::vector<Event> journal();
// Appends a callback invocation to the journal (called from the test's callback).
void note_callback();

// The k-th allocation or resize from now (1-based) returns null; 0 disarms.
void fail_request(uint64_t k);
// Every allocation or resize larger than `bytes` returns null.
void refuse_above(uint64_t bytes);

// What __host_alloc_error does; the default prints the request and ends the process with
// status 86. A handler must not return; if it does, the allocator returns to the plugin.
using FailureHandler = void (*)(uint64_t size, uint64_t align);
void set_failure_handler(FailureHandler handler);

// Blocks handed out and not yet released, and releases or resizes that named no live block
// with that size and alignment.
uint64_t live_block_count();
uint64_t mismatch_count();

}  // namespace kelp_hardening
