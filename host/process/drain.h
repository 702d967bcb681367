// Reading several descriptors at once until they end: a worker's output, its error stream and
// its result channel, or the result channels of many workers. The one poll loop of the host.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "host/process/unique_fd.h"

namespace kelp_host::process {

struct DrainStream {
  UniqueFd* fd;                 // closed and reset when the stream ends
  std::string* sink = nullptr;  // keeps up to `cap` bytes in all; the rest is dropped
  uint64_t cap = UINT64_MAX;
  bool* truncated = nullptr;  // set when bytes were dropped
  // Each chunk read (whether kept or not); true stops the drain at once.
  std::function<bool(const char* bytes, uint64_t size)> on_bytes;
  std::function<void()> on_end;  // the stream has ended; it may throw
  // When set, once `sink` is full the last `cap` bytes of the rest are kept here instead of
  // none, so that what a stream ends with (an exhaustion line, a last message) survives a flood.
  std::string* tail = nullptr;
  uint64_t* dropped = nullptr;  // bytes kept in neither, when set
  // The drain stops (kEnded) when this stream ends: a process's pidfd, whose end is the
  // process's, however many of its pipes others still hold.
  bool ends_drain = false;
};

enum class DrainEnd {
  kAllEnded,  // every stream has ended
  kStopped,   // an on_bytes said so
  kIdle,      // without waiting: nothing more to read for now
  kPollFailed,
  kDeadline,  // the deadline passed first
  kEnded,     // a stream with `ends_drain` ended
};

// Reads the streams as bytes arrive. `wait` false reads only what is there already (the
// descriptors should then be non-blocking). Streams whose descriptor is closed are skipped.
// `deadline_ns` (steady clock, nanoseconds; 0 = none) bounds the whole wait. `after_round`,
// when set, is called once the streams that one poll found ready have each been read, before
// the next poll, so that what those reads brought can be handled together (one write for
// many); it may throw. It is not called for the round an on_bytes or an end stops.
DrainEnd drain(std::span<DrainStream> streams, bool wait = true, uint64_t deadline_ns = 0,
               const std::function<void()>& after_round = {});

// The steady clock in nanoseconds, the clock of every deadline.
uint64_t monotonic_ns();

}  // namespace kelp_host::process
