// The frames a worker sends back on its result pipe, written by the worker and read by the runner.
//
// A frame is a 24-byte header (tag, three zero bytes, a 32-bit sequence number, the 64-bit
// payload length, the call's 64-bit nonce), the payload, and a 64-bit check word over the
// header. The plugin runs in the worker and can write to the pipe too: bytes it writes are
// not frames of this call (wrong nonce, sequence or check word, or a frame after the closing
// one), so they are found as a corrupted channel of this call, never read as another's result.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "host/call/call_record.h"
#include "host/instance.h"
#include "host/text/sha256.h"

namespace kelp_host::call {

enum FrameTag : uint8_t {
  kLoadError = 'L',
  kBegin = 'B',
  kSolution = 'S',
  kReturned = 'R',
  kFailed = 'F',         // the worker's own code failed; the payload says how
  kRefused = 'N',        // a mechanism of the sandbox that the kernel refused
  kExtra = 'P',          // what the caller's on_call_end hook sent (a fuel profile)
  kUnsatisfiable = 'U',  // the plugin claimed that the instance is unsatisfiable
};
inline constexpr uint64_t kFrameHeaderSize = 24;
inline constexpr uint64_t kFrameTrailerSize = 8;

// A fresh nonce for a call (from the system's entropy; never 0).
uint64_t call_nonce();

// The payloads of the begin and closing frames: 64-bit words and length-prefixed texts.
void put_word(std::string& out, uint64_t value);
void put_text(std::string& out, const std::string& text);

// Worker side: the frames of one call. A worker whose runner has gone away just ends.
class FrameWriter {
 public:
  FrameWriter(int fd, uint64_t nonce) : fd_(fd), nonce_(nonce) {}
  void send(FrameTag tag, const void* payload, uint64_t size);
  void send(FrameTag tag, const std::string& text) { send(tag, text.data(), text.size()); }
  [[nodiscard]] int fd() const { return fd_; }

 private:
  int fd_;
  uint64_t nonce_;
  uint32_t sequence_ = 0;
};

// Runner side: follows one call's frames as they arrive, checking each report against the
// instance and keeping only what ReportLog keeps.
class FrameReader {
 public:
  FrameReader(const Instance& instance, uint64_t nonce, uint64_t report_cap, CallRecord& record)
      : instance_(instance), nonce_(nonce), report_cap_(report_cap), record_(record) {}
  // Consumes `size` bytes; true when the reading is over: the closing frame is in, the
  // channel is corrupted, or the reports went past the cap.
  bool feed(const char* bytes, uint64_t size);
  // Whether the reports went past the cap.
  [[nodiscard]] bool over_cap() const { return over_cap_; }
  // After the worker's end: the elapsed time of a call that never returned, up to `end_ns`.
  void finish(uint64_t end_ns);

 private:
  bool frame();  // handles the complete frame in buffer_; true stops
  bool corrupt(const std::string& why);

  const Instance& instance_;
  uint64_t nonce_;
  uint64_t report_cap_;
  CallRecord& record_;
  std::string buffer_;  // the frame being read
  uint64_t need_ = kFrameHeaderSize;
  uint32_t sequence_ = 0;
  uint64_t report_bytes_ = 0;
  uint64_t start_ns_ = 0;
  bool over_cap_ = false;
  bool done_ = false;
  // A report of the wrong length, being hashed as it passes.
  bool unkept_ = false;
  uint64_t unkept_length_ = 0;
  uint64_t unkept_left_ = 0;
  std::optional<text::Sha256> unkept_digest_;
};

}  // namespace kelp_host::call
