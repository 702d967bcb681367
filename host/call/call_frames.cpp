/*
 * Carries the results of one call over a byte pipe and rebuilds them as a CallRecord.
 * FrameWriter::send numbers and stamps each frame; FrameReader::feed takes chunks of whatever size
 * arrives, gathers first a header and then the rest of the frame, and passes the complete frame to
 * frame(). Writer and reader must share the nonce and count the sequence in step, so a lost,
 * repeated or foreign frame ends the reading as corrupted. Reports go through ReportLog, which
 * bounds how many are held. finish is for after the last feed.
 */
#include "host/call/call_frames.h"

#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "host/call/satisfies.h"
#include "host/process/drain.h"
#include "host/process/fd_io.h"
#include "host/records.h"
#include "host/text/sha256.h"

namespace kelp_host::call {

namespace {

// 16 MiB, tested against the length in the header before any of the payload is buffered.
constexpr uint64_t kMaxTextFrame = 16 << 20;  // messages and figures; reports have their own cap

// Mixes tag, sequence and length into the nonce one after another, so their order matters and both
// sides must compute it alike. The payload takes no part.
uint64_t check_word(uint8_t tag, uint32_t sequence, uint64_t length, uint64_t nonce) {
  uint64_t h = nonce ^ 0x9e3779b97f4a7c15ULL;
  for (uint64_t v : {uint64_t{tag}, uint64_t{sequence}, length}) {
    h ^= v;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
  }
  return h;
}

// Reads words and texts in the order put_word and put_text wrote them. It holds a reference, so
// the string must outlive it. at_ never passes the end, which keeps the subtractions below from
// wrapping.
class Cursor {
 public:
  explicit Cursor(const std::string& bytes) : bytes_(bytes) {}
  bool word(uint64_t& value) {
    if (bytes_.size() - at_ < 8) return false;
    std::memcpy(&value, bytes_.data() + at_, 8);
    at_ += 8;
    return true;
  }
  bool text(std::string& value) {
    uint64_t size = 0;
    // The size is compared with what is left rather than added to at_, since a huge size could
    // overflow the sum.
    if (!word(size) || size > bytes_.size() - at_) return false;
    value = bytes_.substr(at_, size);
    at_ += size;
    return true;
  }

 private:
  const std::string& bytes_;
  uint64_t at_ = 0;
};

// Lets only an assignment of the right length, made of 0 and 1, reach the clause check; a byte of
// 2 makes the report invalid.
bool satisfies_instance(const Instance& instance, const std::vector<uint8_t>& assignment) {
  if (assignment.size() != instance.variable_count) return false;
  for (uint8_t value : assignment) {
    if (value > 1) return false;
  }
  return satisfies(instance.clauses, assignment);
}

}  // namespace

// Appends the eight bytes in the machine's own order; Cursor::word copies them back the same way,
// as both ends run on one machine.
void put_word(std::string& out, uint64_t value) { out.append(reinterpret_cast<const char*>(&value), 8); }

void put_text(std::string& out, const std::string& text) {
  put_word(out, text.size());
  out += text;
}

uint64_t call_nonce() {
  uint64_t nonce = 0;
  // 0 marks "none yet" and is never returned. If getrandom fails or gives too few bytes, the nonce
  // is derived from the monotonic clock instead.
  while (nonce == 0) {
    if (getrandom(&nonce, sizeof nonce, 0) != sizeof nonce) nonce = process::monotonic_ns() * 0x9e3779b97f4a7c15ULL;
  }
  return nonce;
}

void FrameWriter::send(FrameTag tag, const void* payload, uint64_t size) {
  uint8_t header[kFrameHeaderSize] = {};
  header[0] = tag;
  // Each send uses up one number, starting at 0, and the reader expects exactly that run; frames
  // of one call must therefore all go through one writer.
  uint32_t sequence = sequence_++;
  std::memcpy(header + 4, &sequence, 4);
  std::memcpy(header + 8, &size, 8);
  std::memcpy(header + 16, &nonce_, 8);
  uint64_t check = check_word(tag, sequence, size, nonce_);
  const std::string_view parts[] = {std::string_view(reinterpret_cast<const char*>(header), sizeof header),
                                    std::string_view(static_cast<const char*>(payload), size),
                                    std::string_view(reinterpret_cast<const char*>(&check), sizeof check)};
  // _exit skips the exit handlers, which could otherwise try to send on the same broken pipe.
  if (!process::write_all(fd_, parts)) _exit(111);
}

void ReportLog::add_unkept(uint64_t length, std::string sha256) {
  // add counts the report as invalid and stores it under the newest number. The newest report is
  // always kept, so the last entry is this one, and its length, recorded as 0, can be corrected.
  add({}, false);
  KeptReport& last = kept.rbegin()->second;
  last.length = length;
  last.sha256 = std::move(sha256);
}

// Stores the new report, then drops those no longer needed, so at most four remain. If only
// reports 2 and 4 of five are valid, 3 goes when 4 arrives, and 1, 2, 4 and 5 are left after the
// fifth.
void ReportLog::add(std::vector<uint8_t> assignment, bool is_valid) {
  uint64_t number = ++count;
  valid += is_valid ? 1 : 0;
  uint64_t length = assignment.size();
  kept[number] = KeptReport{std::move(assignment), is_valid, length, {}};
  // Keep the first, the last, and the first and last valid reports.
  uint64_t first_valid = 0;
  uint64_t last_valid = 0;
  // Searching the kept reports is enough: the first and the latest valid one so far are never
  // dropped. 0 can stand for "none" because numbers start at 1.
  for (const auto& [n, report] : kept) {
    if (!report.valid) continue;
    if (first_valid == 0) first_valid = n;
    last_valid = n;
  }
  for (auto it = kept.begin(); it != kept.end();) {
    uint64_t n = it->first;
    bool keep = n == 1 || n == number || n == first_valid || n == last_valid;
    it = keep ? std::next(it) : kept.erase(it);
  }
}

// Keeps the first reason, as later ones may only follow from it. It returns true so that feed and
// frame can stop by returning its result.
bool FrameReader::corrupt(const std::string& why) {
  if (!record_.corrupted) record_.corrupted = why;
  done_ = true;
  return true;
}

// Each turn of the loop takes bytes for the current stage only, so a chunk may hold part of a
// frame or several frames. need_ is the buffer size at which the stage is complete.
bool FrameReader::feed(const char* bytes, uint64_t size) {
  while (size > 0) {
    if (done_) return corrupt("bytes after the call's closing frame");
    // The payload of a report of the wrong length goes straight into the digest and bypasses
    // buffer_, which still holds only the header.
    if (unkept_left_ > 0) {
      uint64_t take = std::min(size, unkept_left_);
      unkept_digest_->update(bytes, take);
      bytes += take;
      size -= take;
      unkept_left_ -= take;
      continue;
    }
    uint64_t take = std::min(size, need_ - buffer_.size());
    buffer_.append(bytes, take);
    bytes += take;
    size -= take;
    if (buffer_.size() < need_) return false;
    // A complete frame needs at least 24 + 8 = 32 bytes, so a need_ of 24 can only mean that the
    // header is being read.
    if (need_ == kFrameHeaderSize) {
      uint8_t tag = static_cast<uint8_t>(buffer_[0]);
      uint32_t sequence = 0;
      uint64_t length = 0;
      uint64_t nonce = 0;
      std::memcpy(&sequence, buffer_.data() + 4, 4);
      std::memcpy(&length, buffer_.data() + 8, 8);
      std::memcpy(&nonce, buffer_.data() + 16, 8);
      if (nonce != nonce_ || sequence != sequence_ || buffer_[1] != 0 || buffer_[2] != 0 || buffer_[3] != 0) {
        return corrupt("a frame header that the worker did not write");
      }
      if (tag == kSolution) {
        // The min keeps the room left from wrapping below zero. With a cap of 100 and 90 bytes
        // already reported, a report of 10 passes and one of 11 ends the reading.
        if (length > report_cap_ - std::min(report_cap_, report_bytes_)) {
          over_cap_ = true;
          done_ = true;
          return true;
        }
        if (length != instance_.variable_count) {
          // Hashed as it passes, never held: the header stays, the check word follows it.
          unkept_ = true;
          unkept_length_ = length;
          unkept_left_ = length;
          unkept_digest_.emplace();
          need_ = kFrameHeaderSize + kFrameTrailerSize;
          continue;
        }
      } else if (length > kMaxTextFrame) {
        return corrupt("a frame of " + std::to_string(length) + " bytes");
      }
      // The header stays in the buffer, so the total counts it: a 5-byte payload needs 24 + 5 + 8
      // = 37 bytes.
      need_ = kFrameHeaderSize + length + kFrameTrailerSize;
      continue;
    }
    if (frame()) {
      // The rest of this chunk would otherwise go unseen, as the return below ends the reading.
      if (size > 0 && record_.returned) corrupt("bytes after the call's closing frame");
      return true;
    }
  }
  return false;
}

bool FrameReader::frame() {
  auto tag = static_cast<uint8_t>(buffer_[0]);
  // The payload bytes actually in the buffer: 0 for a hashed report, whose true length must still
  // go into the check word.
  uint64_t held = need_ - kFrameHeaderSize - kFrameTrailerSize;
  uint64_t length = unkept_ ? unkept_length_ : held;
  uint64_t check = 0;
  std::memcpy(&check, buffer_.data() + kFrameHeaderSize + held, 8);
  if (check != check_word(tag, sequence_, length, nonce_)) return corrupt("a frame whose check word does not match");
  // Only now, since the check above uses the number of the frame being handled.
  ++sequence_;
  if (unkept_) {
    unkept_ = false;
    buffer_.clear();
    need_ = kFrameHeaderSize;
    report_bytes_ += length;
    record_.reports.add_unkept(length, unkept_digest_->hex());
    return false;
  }
  std::string payload = buffer_.substr(kFrameHeaderSize, length);
  buffer_.clear();
  need_ = kFrameHeaderSize;
  Cursor in(payload);
  switch (tag) {
    case kLoadError:
      record_.load_error = payload;
      return false;
    case kRefused:
      record_.sandbox_refused.push_back(payload);
      return false;
    case kFailed:
      record_.worker_failure = payload;
      return false;
    case kExtra:
      record_.extra = payload;
      return false;
    case kUnsatisfiable:
      ++record_.unsatisfiable_claims;
      return false;
    case kBegin: {
      uint64_t budget = 0;
      if (!in.word(budget) || !in.word(start_ns_)) return corrupt("a malformed opening frame");
      // The third word is optional; without it cpu_at_begin stays 0.
      if (uint64_t cpu_ns = 0; in.word(cpu_ns)) record_.cpu_at_begin = static_cast<double>(cpu_ns) * 1e-9;
      record_.started = true;
      record_.fuel_budget = static_cast<int64_t>(budget);
      return false;
    }
    case kSolution: {
      report_bytes_ += length;
      std::vector<uint8_t> assignment(payload.begin(), payload.end());
      bool valid = satisfies_instance(instance_, assignment);
      record_.reports.add(std::move(assignment), valid);
      return false;
    }
    case kReturned: {
      // The order is fixed by the sender: w[0] tells whether there is an error, w[1] to w[5] are
      // the globals, w[6] is the elapsed time in nanoseconds, and w[7] to w[11] are the ledger.
      uint64_t w[12];
      for (uint64_t& word : w) {
        if (!in.word(word)) return corrupt("a malformed closing frame");
      }
      std::string violations;
      std::string message;
      if (!in.text(violations) || !in.text(message)) return corrupt("a malformed closing frame");
      // What the worker used, when it says (a worker that cannot measure sends nothing).
      if (uint64_t cpu_ns = 0, peak = 0; in.word(cpu_ns) && in.word(peak)) {
        record_.cpu_at_return = static_cast<double>(cpu_ns) * 1e-9;
        record_.peak_memory_at_return = peak;
      }
      CallFigures& f = record_.figures;
      f.globals =
          Globals{static_cast<int64_t>(w[1]), w[2], static_cast<int64_t>(w[3]), w[4], static_cast<int64_t>(w[5])};
      f.ledger = Ledger{static_cast<int64_t>(w[7]), w[8], static_cast<int64_t>(w[9]), w[10], w[11]};
      // Splits the text at newlines: "a\nb" gives "a" and "b". The first condition makes an empty
      // text give no entries rather than one blank one.
      for (size_t at = 0; !violations.empty() && at <= violations.size();) {
        size_t end = violations.find('\n', at);
        if (end == std::string::npos) end = violations.size();
        f.violations.push_back(violations.substr(at, end - at));
        at = end + 1;
      }
      // The flag decides, not the text, so an error with an empty message is still recorded as an
      // error.
      if (w[0] != 0) record_.error = message;
      record_.elapsed_seconds = static_cast<double>(w[6]) * 1e-9;
      record_.returned = true;
      done_ = true;
      return true;
    }
    default:
      return corrupt("a frame of an unknown kind");
  }
}

void FrameReader::finish(uint64_t end_ns) {
  // A call that returned keeps the time its closing frame gave. end_ns must come from the same
  // clock as the start time in the opening frame; an end that is not later leaves the elapsed time
  // unchanged.
  if (record_.started && !record_.returned && end_ns > start_ns_) {
    record_.elapsed_seconds = static_cast<double>(end_ns - start_ns_) * 1e-9;
  }
}

}  // namespace kelp_host::call
