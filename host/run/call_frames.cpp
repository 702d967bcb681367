#include "host/run/call_frames.h"

#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "host/callbacks.h"
#include "host/process/fd_io.h"
#include "host/records.h"

namespace kelp_host::run {

namespace {

void send_words(int fd, FrameTag tag, const std::vector<uint64_t>& words, const std::string& text = "") {
  std::string payload(words.size() * 8 + text.size(), '\0');
  std::memcpy(payload.data(), words.data(), words.size() * 8);
  std::memcpy(payload.data() + words.size() * 8, text.data(), text.size());
  send_frame(fd, tag, payload.data(), payload.size());
}

// SIGALRM's default action ends the worker: a call that hangs cannot hold the runner.
// Zero seconds lifts the limit.
void set_time_limit(double seconds) {
  itimerval timer{};
  if (seconds > 0) {
    double whole = std::floor(seconds);
    timer.it_value.tv_sec = static_cast<time_t>(whole);
    timer.it_value.tv_usec = static_cast<suseconds_t>((seconds - whole) * 1e6);
    if (timer.it_value.tv_sec == 0 && timer.it_value.tv_usec == 0) timer.it_value.tv_usec = 1;
  }
  setitimer(ITIMER_REAL, &timer, nullptr);
}

uint64_t word(const std::string& payload, size_t index) {
  uint64_t value = 0;
  if (payload.size() >= (index + 1) * 8) std::memcpy(&value, payload.data() + index * 8, 8);
  return value;
}

}  // namespace

uint64_t monotonic_ns() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

void send_frame(int fd, FrameTag tag, const void* payload, uint64_t size) {
  uint8_t header[kFrameHeaderSize];
  header[0] = tag;
  std::memcpy(header + 1, &size, 8);
  if (!process::write_all(fd, header, sizeof header) || !process::write_all(fd, payload, size)) _exit(111);
}

void perform_call(const Plugin& plugin, const CallOptions& options, const Instance& instance, int fd) {
  // The record points straight into the instance: the plugin only reads it, and the worker's
  // pages are its own.
  HostChallenge challenge(instance.seed, instance.variable_count, instance.clauses, HostChallenge::Borrow{});
  kelp_text text = options.hyperparameters ? make_text(*options.hyperparameters) : absent_text();
  if (options.fuel) plugin.set_fuel(*options.fuel);
  // Each report goes to the runner the moment it is made.
  RecordingCallback callback([fd](const uint8_t* assignment, uint64_t length) {
    send_frame(fd, kSolution, assignment, length);
  });
  if (options.timeout_seconds > 0) set_time_limit(options.timeout_seconds);
  int64_t budget = plugin.globals().fuel_remaining;
  uint64_t start = monotonic_ns();
  send_words(fd, kBegin, {static_cast<uint64_t>(budget), start});
  kelp_error* error = plugin.call(challenge.record(), callback.data(), callback.ops(), text);
  uint64_t end = monotonic_ns();
  if (options.timeout_seconds > 0) set_time_limit(0);
  Globals g = plugin.globals();
  std::string message = error != nullptr ? take_error(error) : "";
  std::fflush(nullptr);
  send_words(fd, kReturned,
             {error != nullptr ? 1U : 0U, static_cast<uint64_t>(g.fuel_remaining), g.runtime_signature,
              static_cast<uint64_t>(g.current_memory), g.total_memory, static_cast<uint64_t>(g.peak_memory), end - start},
             message);
}

void parse_frames(CallRecord& record, uint64_t end_ns) {
  const std::string& bytes = record.child.result;
  size_t at = 0;
  uint64_t start_ns = 0;
  while (at + kFrameHeaderSize <= bytes.size()) {
    auto tag = static_cast<uint8_t>(bytes[at]);
    uint64_t size = 0;
    std::memcpy(&size, bytes.data() + at + 1, 8);
    if (size > bytes.size() - at - kFrameHeaderSize) break;  // cut short by the worker's end
    std::string payload = bytes.substr(at + kFrameHeaderSize, size);
    at += kFrameHeaderSize + size;
    switch (tag) {
      case kLoadError: record.load_error = payload; break;
      case kBegin:
        record.started = true;
        record.fuel_budget = static_cast<int64_t>(word(payload, 0));
        start_ns = word(payload, 1);
        break;
      case kSolution: record.solutions.emplace_back(payload.begin(), payload.end()); break;
      case kReturned:
        record.returned = true;
        if (word(payload, 0) != 0) record.error = payload.substr(7 * 8);
        record.globals = Globals{static_cast<int64_t>(word(payload, 1)), word(payload, 2),
                                 static_cast<int64_t>(word(payload, 3)), word(payload, 4),
                                 static_cast<int64_t>(word(payload, 5))};
        record.elapsed_seconds = static_cast<double>(word(payload, 6)) * 1e-9;
        break;
      default: break;
    }
  }
  if (record.started && !record.returned && end_ns > start_ns) {
    record.elapsed_seconds = static_cast<double>(end_ns - start_ns) * 1e-9;
  }
}

bool FrameScanner::feed(const char* bytes, uint64_t size) {
  while (true) {
    if (header_filled_ < kFrameHeaderSize) {
      uint64_t take = std::min(size, kFrameHeaderSize - header_filled_);
      std::memcpy(header_ + header_filled_, bytes, take);
      header_filled_ += take;
      bytes += take;
      size -= take;
      if (header_filled_ < kFrameHeaderSize) return false;
      std::memcpy(&payload_left_, header_ + 1, 8);
    }
    uint64_t take = std::min(size, payload_left_);
    payload_left_ -= take;
    bytes += take;
    size -= take;
    if (payload_left_ > 0) return false;
    header_filled_ = 0;
    if (header_[0] == kReturned) return true;
  }
}

}  // namespace kelp_host::run
