/*
 * Carries one plugin call from a worker process to its runner as checked frames. In the worker,
 * perform_call raises the sandbox, sends an opening frame, runs the plugin while its reports
 * stream out, then sends the closing figures. In the runner, FrameReader takes the same bytes in
 * whatever pieces they arrive, verifies each frame and fills a CallRecord. Both sides must agree
 * on check_word, on the sequence count and on the order of the words in each payload. The worker
 * keeps process-wide state, the raised sandbox and the armed end-of-call hook, which outlives a
 * single call.
 */
#include "host/run/call_frames.h"

#include <sys/random.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "host/process/drain.h"
#include "host/process/fd_io.h"
#include "host/process/isolation.h"
#include "host/records.h"
#include "host/run/satisfies.h"
#include "host/sandbox/sandbox.h"

namespace kelp_host::run {

namespace {

// A non-report frame's length is held against this as soon as its header is in, so a bogus length
// cannot make the reader buffer without end.
constexpr uint64_t kMaxTextFrame = 16 << 20;  // messages and figures; reports have their own cap

// Folds tag, sequence and length into the nonce one after another, so a change in any of them
// changes the result. The payload is not covered. Writer and reader both call this, so a change
// here alters both ends together.
uint64_t check_word(uint8_t tag, uint32_t sequence, uint64_t length, uint64_t nonce) {
  uint64_t h = nonce ^ 0x9e3779b97f4a7c15ULL;
  for (uint64_t v : {uint64_t{tag}, uint64_t{sequence}, length}) {
    h ^= v;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
  }
  return h;
}

void put_word(std::string& out, uint64_t value) { out.append(reinterpret_cast<const char*>(&value), 8); }

// The length goes first, so the text may hold any byte, newlines and zeros included.
void put_text(std::string& out, const std::string& text) {
  put_word(out, text.size());
  out += text;
}

// Reads back what put_word and put_text wrote. It keeps a reference, so the string must outlive
// it. at_ never passes the end, which keeps the subtractions below from wrapping.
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
    // The size is compared with what remains rather than added to at_, since a huge size could
    // wrap that sum round to a small number.
    if (!word(size) || size > bytes_.size() - at_) return false;
    value = bytes_.substr(at_, size);
    at_ += size;
    return true;
  }

 private:
  const std::string& bytes_;
  uint64_t at_ = 0;
};

// An assignment needs exactly one byte per variable, each 0 or 1; anything else counts as invalid
// before the clauses are looked at.
bool satisfies_instance(const Instance& instance, const std::vector<uint8_t>& assignment) {
  if (assignment.size() != instance.variable_count) return false;
  for (uint8_t value : assignment) {
    if (value > 1) return false;
  }
  return satisfies(instance.clauses, assignment);
}

// The worker's sandbox, put up once: a worker that makes many calls keeps it.
struct WorkerSandbox {
  bool up = false;
  bool filtered = false;  // the system-call filter is in (no process can have been made)
};
WorkerSandbox worker_sandbox;

void raise_sandbox(const CallOptions& options, FrameWriter& out) {
  if (!options.sandbox || worker_sandbox.up) return;
  // Set before anything is tried, so a refused limit or filter is reported once and not tried
  // again on later calls.
  worker_sandbox.up = true;
  sandbox::Limits limits;
  limits.address_space_bytes = options.address_space_bytes;
  // A CPU-time limit a little above the wall-clock one; a worker that makes many calls gets
  // room for many and retires before a call could meet it (see CallWorker).
  if (options.timeout_seconds > 0) {
    limits.cpu_seconds = static_cast<uint64_t>(std::ceil(options.timeout_seconds)) + 1;
    // With a timeout of 30 the limit is 31 seconds for a single call, and 31 * 4 + 60 = 184 for a
    // reused worker. CallWorker::serve_calls retires by the same formula, so the two must change
    // together.
    if (options.preloaded != nullptr) limits.cpu_seconds = limits.cpu_seconds * 4 + 60;
  }
  for (const std::string& refused : sandbox::apply_limits(limits)) out.send(kRefused, refused);
  std::string refused = out.fd() == 3 ? sandbox::install_filter(sandbox::kWorkerWriteFds)
                                      : sandbox::install_filter({STDOUT_FILENO, STDERR_FILENO, out.fd()});
  if (refused.empty()) {
    worker_sandbox.filtered = true;
  } else {
    out.send(kRefused, refused);
  }
}

// The solution callback of a worker: each report is checked to lie in a block the plugin
// holds before a byte of it is read, and goes to the runner at once.
struct Reporter {
  FrameWriter* out;
  std::vector<std::string>* violations;
  uint64_t reports = 0;

  // Called by the plugin during the call. It returns null whatever happens, so the plugin is not
  // told of a rejected report; the runner learns of it from the violations in the closing frame.
  static kelp_error* invoke(void* data, const kelp_solution* solution) {
    auto* self = static_cast<Reporter*>(data);
    ++self->reports;
    if (solution->length > solution->capacity ||
        (solution->length != 0 && !inside_live_block(solution->assignment, solution->length))) {
      // A rejected report still takes a number here but is not sent. If report 2 is rejected, the
      // plugin's report 3 becomes number 2 in the runner's ReportLog.
      self->violations->push_back("report " + std::to_string(self->reports) + " (length " +
                                  std::to_string(solution->length) + ") is not inside a block the plugin holds");
      return nullptr;
    }
    self->out->send(kSolution, solution->assignment, solution->length);
    return nullptr;
  }
};

// Reads the returned error object if it is one: a live 24-byte block whose message is a live
// block of its capacity. Anything else is a violation, and nothing of it is read.
std::string take_returned_error(kelp_error* error, std::vector<std::string>& violations, bool* well_formed) {
  LiveBlock block{};
  if (!live_block(error, &block) || block.size != sizeof(kelp_error) || block.align != alignof(kelp_error)) {
    violations.emplace_back("the returned error object is not a block of 24 bytes, alignment 8, from the host");
    return "(a malformed error object)";
  }
  // From here on the checks and the read use this one copy of the fields. With capacity 0 the
  // message pointer is not looked up, and the length must then be 0 too, giving an empty message.
  kelp_error record = *error;
  LiveBlock text{};
  if (record.length > record.capacity || (record.capacity != 0 && (!live_block(record.message, &text) ||
                                                                   text.size != record.capacity || text.align != 1))) {
    violations.emplace_back("the returned error object's message (capacity " + std::to_string(record.capacity) +
                            ", length " + std::to_string(record.length) + ") is not a block of its capacity");
    return "(a malformed error object)";
  }
  *well_formed = true;
  return std::string(record.message, record.length);
}

// The caller's on_call_end hook, once per call: before the closing frame, or from the exit
// handlers when the plugin ends the process through exit() (an exhausted budget).
struct CallEnd {
  const CallOptions* options = nullptr;
  const Plugin* plugin = nullptr;
  FrameWriter* out = nullptr;
};
CallEnd call_end;

// Taking the options out first makes the hook run once: after a normal return, the exit handler
// finds null and does nothing. The raw pointers still hold inside exit(), because exit() does not
// unwind the stack they point into.
void finish_call() {
  const CallOptions* options = std::exchange(call_end.options, nullptr);
  if (options == nullptr) return;
  FrameWriter* out = call_end.out;
  options->on_call_end(*call_end.plugin, [out](const std::string& payload) { out->send(kExtra, payload); });
}

// The exit handler is registered once per process, while call_end is set anew for each call.
// Without a hook nothing is armed, and finish_call returns at once.
void arm_call_end(const Plugin& plugin, const CallOptions& options, FrameWriter& out) {
  if (!options.on_call_end) return;
  static bool registered = false;
  if (!registered) {
    std::atexit(finish_call);
    registered = true;
  }
  call_end = CallEnd{&options, &plugin, &out};
}

void call_and_report(const Plugin& plugin, const CallOptions& options, const Instance& instance, FrameWriter& out) {
  set_strict(true);
  HostChallenge challenge(instance.seed, instance.variable_count, instance.clauses, HostChallenge::Borrow{});
  kelp_text text = options.hyperparameters ? make_text(*options.hyperparameters) : absent_text();
  if (options.fuel) plugin.set_fuel(*options.fuel);
  std::vector<std::string> violations;
  Reporter reporter{&out, &violations};
  kelp_callback_ops ops{};
  ops.invoke = &Reporter::invoke;
  raise_sandbox(options, out);
  // After the sandbox, whose exit handler in a sanitizer build ends the process at once: the
  // hook's, registered later, runs before it.
  arm_call_end(plugin, options, out);
  Globals before = plugin.globals();
  // The ledger starts from the plugin's own memory counters, so its figures and the plugin's count
  // from the same base.
  begin_ledger(before.current_memory, before.total_memory, before.peak_memory);
  // The start time travels in the opening frame so that the runner can still time a call that
  // never returns. The measured span includes writing this frame and the reports sent during the
  // call.
  uint64_t start = process::monotonic_ns();
  std::string begin;
  put_word(begin, static_cast<uint64_t>(before.fuel_remaining));
  put_word(begin, start);
  out.send(kBegin, begin);
  kelp_error* error = plugin.call(challenge.record(), &reporter, ops, text);
  uint64_t end = process::monotonic_ns();

  CallFigures figures;
  figures.globals = plugin.globals();
  std::string message;
  bool well_formed = false;
  // The error must be examined before the ledger is read, because only a well-formed one may be
  // left out of the leaks.
  if (error != nullptr) message = take_returned_error(error, violations, &well_formed);
  // A well-formed error object is handed over, not leaked; it is released below.
  figures.ledger = well_formed ? ledger({error, error->message}) : ledger();
  for (const std::string& line : take_violations()) {
    violations.push_back("the host allocator refused a " + line);
  }
  // The text was made before begin_ledger, so it is looked up separately. An empty or absent text
  // has no block to release.
  if (text.capacity != 0 && text.capacity != KELP_TEXT_ABSENT && live_from_before_ledger(text.data)) {
    violations.emplace_back("the hyperparameter text was not released");
  }
  // Under the filter no process can have been made (and /proc cannot be read).
  if (!worker_sandbox.filtered) {
    if (uint64_t made = process::kill_strays(); made != 0) {
      violations.push_back("the plugin left " + std::to_string(made) + " processes behind (ended)");
    }
  }
  // Released only now that the message is copied and the ledger taken. The message goes first,
  // since its pointer lives in the error object; a malformed object is left alone.
  if (well_formed) {
    if (error->capacity != 0) __host_dealloc(error->message, error->capacity, 1);
    __host_dealloc(error, sizeof(kelp_error), alignof(kelp_error));
  }
  std::fflush(nullptr);

  std::string payload;
  const Globals& g = figures.globals;
  const Ledger& l = figures.ledger;
  // The order is a contract with FrameReader::frame: word 0 says whether there was an error, 1 to
  // 5 are the globals, 6 is the time in nanoseconds and 7 to 11 are the ledger. Signed values are
  // cast here and cast back there.
  for (uint64_t word :
       {error != nullptr ? uint64_t{1} : 0U, static_cast<uint64_t>(g.fuel_remaining), g.runtime_signature,
        static_cast<uint64_t>(g.current_memory), g.total_memory, static_cast<uint64_t>(g.peak_memory), end - start,
        static_cast<uint64_t>(l.current), l.total, static_cast<uint64_t>(l.peak), l.leaked_blocks, l.leaked_bytes}) {
    put_word(payload, word);
  }
  std::string joined;
  // The reader splits on newlines again, so a violation that contained one would arrive as two.
  for (const std::string& line : violations) joined += (joined.empty() ? "" : "\n") + line;
  put_text(payload, joined);
  put_text(payload, message);
  // The hook's kExtra frames must precede the closing frame, because the reader treats anything
  // after that as corruption.
  finish_call();
  out.send(kReturned, payload);
}

}  // namespace

uint64_t call_nonce() {
  uint64_t nonce = 0;
  while (nonce == 0) {
    // If the system gives no full nonce, the clock times an odd constant stands in. The loop
    // repeats on 0.
    if (getrandom(&nonce, sizeof nonce, 0) != sizeof nonce) nonce = process::monotonic_ns() * 0x9e3779b97f4a7c15ULL;
  }
  return nonce;
}

// Header bytes 1 to 3 stay zero, and the reader insists on it. Numbers are copied in the machine's
// own byte order, which suits a pipe between two processes on one machine.
void FrameWriter::send(FrameTag tag, const void* payload, uint64_t size) {
  uint8_t header[kFrameHeaderSize] = {};
  header[0] = tag;
  uint32_t sequence = sequence_++;
  std::memcpy(header + 4, &sequence, 4);
  std::memcpy(header + 8, &size, 8);
  std::memcpy(header + 16, &nonce_, 8);
  uint64_t check = check_word(tag, sequence, size, nonce_);
  if (!process::write_all(fd_, header, sizeof header) || !process::write_all(fd_, payload, size) ||
      !process::write_all(fd_, &check, sizeof check)) {
    // _exit skips the exit handlers, so finish_call cannot come back into send on a broken pipe.
    _exit(111);
  }
}

void perform_call(const Plugin& plugin, const CallOptions& options, const Instance& instance, FrameWriter& out) {
  try {
    call_and_report(plugin, options, instance, out);
  } catch (const std::exception& error) {
    std::fflush(nullptr);
    out.send(kFailed, error.what());
    // Leaving through _exit also keeps the armed hook from running, so no frame follows the
    // failure.
    _exit(112);
  } catch (...) {
    std::fflush(nullptr);
    out.send(kFailed, "an exception that is not a std::exception reached the worker's code");
    _exit(112);
  }
}

void ReportLog::add(std::vector<uint8_t> assignment, bool is_valid) {
  uint64_t number = ++count;
  valid += is_valid ? 1 : 0;
  kept[number] = KeptReport{std::move(assignment), is_valid};
  // Keep the first, the last, and the first and last valid reports.
  uint64_t first_valid = 0;
  uint64_t last_valid = 0;
  // Scanning only the kept reports is enough, because the first valid one is never erased. If
  // reports 2, 3 and 4 of five are valid, then 1, 2, 4 and 5 remain: 3 went when 4 arrived. At
  // most four are left after each call.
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

// The first reason stays; later ones do not replace it. It returns true so that callers can pass
// on the stop directly.
bool FrameReader::corrupt(const std::string& why) {
  if (!record_.corrupted) record_.corrupted = why;
  done_ = true;
  return true;
}

// Works in two stages: need_ is first the 24 header bytes, then the whole frame. For an opening
// frame with its 16-byte payload it goes from 24 to 24 + 16 + 8 = 48. A whole frame is at least 32
// bytes, so need_ == 24 marks the header stage without a separate flag.
bool FrameReader::feed(const char* bytes, uint64_t size) {
  while (size > 0) {
    if (done_) return corrupt("bytes after the call's closing frame");
    uint64_t take = std::min(size, need_ - buffer_.size());
    buffer_.append(bytes, take);
    bytes += take;
    size -= take;
    if (buffer_.size() < need_) return false;
    if (need_ == kFrameHeaderSize) {
      uint8_t tag = static_cast<uint8_t>(buffer_[0]);
      uint32_t sequence = 0;
      uint64_t length = 0;
      uint64_t nonce = 0;
      std::memcpy(&sequence, buffer_.data() + 4, 4);
      std::memcpy(&length, buffer_.data() + 8, 8);
      std::memcpy(&nonce, buffer_.data() + 16, 8);
      // Checked before the length is used, since the check word arrives only after the payload.
      if (nonce != nonce_ || sequence != sequence_ || buffer_[1] != 0 || buffer_[2] != 0 || buffer_[3] != 0) {
        return corrupt("a frame header that the worker did not write");
      }
      if (tag == kSolution) {
        // The min keeps the remaining room from wrapping below zero. With a cap of 100 and 90
        // bytes taken, a report of 11 exceeds the 10 left and ends the reading. This sets
        // over_cap_ and does not mark the channel corrupted.
        if (length > report_cap_ - std::min(report_cap_, report_bytes_)) {
          over_cap_ = true;
          done_ = true;
          return true;
        }
      } else if (length > kMaxTextFrame) {
        return corrupt("a frame of " + std::to_string(length) + " bytes");
      }
      need_ = kFrameHeaderSize + length + kFrameTrailerSize;
      continue;
    }
    if (frame()) {
      // Extra bytes in the same chunk as the closing frame leave the record both returned and
      // corrupted; CallWorker::collect does not accept such a call as returned.
      if (size > 0 && record_.returned) corrupt("bytes after the call's closing frame");
      return true;
    }
  }
  return false;
}

bool FrameReader::frame() {
  auto tag = static_cast<uint8_t>(buffer_[0]);
  uint64_t length = need_ - kFrameHeaderSize - kFrameTrailerSize;
  uint64_t check = 0;
  std::memcpy(&check, buffer_.data() + kFrameHeaderSize + length, 8);
  if (check != check_word(tag, sequence_, length, nonce_)) return corrupt("a frame whose check word does not match");
  // Advances only after the check word matched, in step with the writer's count.
  ++sequence_;
  std::string payload = buffer_.substr(kFrameHeaderSize, length);
  buffer_.clear();
  need_ = kFrameHeaderSize;
  Cursor in(payload);
  switch (tag) {
    case kLoadError:
      // Returning false keeps the reading open: of the valid frames, only kReturned ends it.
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
    case kBegin: {
      uint64_t budget = 0;
      if (!in.word(budget) || !in.word(start_ns_)) return corrupt("a malformed opening frame");
      record_.started = true;
      record_.fuel_budget = static_cast<int64_t>(budget);
      return false;
    }
    case kSolution: {
      report_bytes_ += length;
      std::vector<uint8_t> assignment(payload.begin(), payload.end());
      // The verdict is worked out here from the runner's own instance. An invalid report is still
      // counted.
      bool valid = satisfies_instance(instance_, assignment);
      record_.reports.add(std::move(assignment), valid);
      return false;
    }
    case kReturned: {
      uint64_t w[12];
      for (uint64_t& word : w) {
        if (!in.word(word)) return corrupt("a malformed closing frame");
      }
      std::string violations;
      std::string message;
      if (!in.text(violations) || !in.text(message)) return corrupt("a malformed closing frame");
      CallFigures& f = record_.figures;
      f.globals =
          Globals{static_cast<int64_t>(w[1]), w[2], static_cast<int64_t>(w[3]), w[4], static_cast<int64_t>(w[5])};
      f.ledger = Ledger{static_cast<int64_t>(w[7]), w[8], static_cast<int64_t>(w[9]), w[10], w[11]};
      // Splits the joined lines: for "a\nb" it takes "a" at 0, then "b" at 2, and stops at 4, past
      // the size of 3. The empty check keeps a call without violations from gaining one blank
      // entry.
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
  // A returned call keeps the worker's own timing, and one that never started stays at 0. The
  // comparison keeps the unsigned difference from wrapping.
  if (record_.started && !record_.returned && end_ns > start_ns_) {
    record_.elapsed_seconds = static_cast<double>(end_ns - start_ns_) * 1e-9;
  }
}

}  // namespace kelp_host::run
