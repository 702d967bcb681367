// One call as a worker process makes it, and the frames it sends back on its result pipe: a
// tag byte, a 64-bit length, the payload. Shared by a worker made for one call and a worker
// that makes many calls in a row.
#pragma once

#include <cstdint>
#include <string>

#include "host/instance.h"
#include "host/plugin.h"
#include "host/run/call_record.h"

namespace kelp_host::run {

enum FrameTag : uint8_t { kLoadError = 'L', kBegin = 'B', kSolution = 'S', kReturned = 'R' };
inline constexpr uint64_t kFrameHeaderSize = 9;

uint64_t monotonic_ns();

// Sends one frame; a worker whose runner has gone away just ends.
void send_frame(int fd, FrameTag tag, const void* payload, uint64_t size);

// Worker side: sets the budget, the time limit, calls entry_point, streams each report as it
// is made, and sends the figures once it returns. Everything the process printed is flushed
// before the closing frame, so a reader that sees that frame has the call's output too. The
// time limit is lifted once the call has returned.
void perform_call(const Plugin& plugin, const CallOptions& options, const Instance& instance, int fd);

// Runner side: fills `record` from the frames in record.child.result. `end_ns` is when the
// worker was seen to end, the end of a call that never returned.
void parse_frames(CallRecord& record, uint64_t end_ns);

// Follows a stream of frames as it arrives, to tell when a call's closing frame is complete
// without keeping the stream (which may be cut at a cap).
class FrameScanner {
 public:
  // Consumes `size` bytes; true when they complete a closing frame (any bytes after it belong
  // to no call and are ignored).
  bool feed(const char* bytes, uint64_t size);
  void reset() { *this = FrameScanner(); }

 private:
  uint8_t header_[kFrameHeaderSize] = {};
  uint64_t header_filled_ = 0;
  uint64_t payload_left_ = 0;
};

}  // namespace kelp_host::run
