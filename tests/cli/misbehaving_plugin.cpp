// A test plugin that misbehaves on request, to drive every outcome the runner tells apart.
// Byte 0 of the challenge's seed chooses what it does; it reports through the callback like
// a real plugin and keeps the five exported globals.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kelp/plugin_abi.h"

extern "C" {

__attribute__((visibility("default"))) int64_t __fuel_remaining = 10000;
__attribute__((visibility("default"))) uint64_t __runtime_signature = 0x5eed;
__attribute__((visibility("default"))) int64_t __curr_memory_usage = 0;
__attribute__((visibility("default"))) uint64_t __total_memory_usage = 0;
__attribute__((visibility("default"))) int64_t __max_memory_usage = 0;

namespace {

enum Mode : uint8_t {
  kSolveAllTrue = 0,        // reports all-true and returns success
  kCrashAfterReport = 1,    // reports all-false, then dies of SIGSEGV
  kReportWrongLength = 2,   // reports one value too few, returns success
  kExhaustFuel = 3,         // prints the exhaustion line and exits with 87
  kReturnError = 4,         // prints bytes that are not UTF-8, returns an error object
  kExitDuringCall = 5,      // exits with status 0 from inside the call
  kAbort = 6,               // abort()
  kHang = 7,                // never returns
  kFlood = 8,               // reports all-true 1000 times, returns success
  kKillParent = 9,          // kills the process that forked its worker
  kTouchGlobals = 10,       // changes all five globals, reports all-true and returns success
  kPrintPidThen = 11,       // prints its process id, then does what byte 1 of the seed asks
};

void report(const kelp_challenge* challenge, void* data, const kelp_callback_ops* ops, uint8_t value, uint64_t length) {
  auto* values = static_cast<uint8_t*>(__host_alloc(length == 0 ? 1 : length, 1));
  std::memset(values, value, length);
  kelp_solution solution{length, values, length};
  kelp_error* refused = ops->invoke(data, &solution);
  if (refused != nullptr) {
    if (refused->capacity != 0) __host_dealloc(refused->message, refused->capacity, 1);
    __host_dealloc(refused, sizeof(kelp_error), alignof(kelp_error));
  }
  __host_dealloc(values, length == 0 ? 1 : length, 1);
}

kelp_error* error_object(const char* message) {
  size_t length = std::strlen(message);
  auto* error = static_cast<kelp_error*>(__host_alloc(sizeof(kelp_error), alignof(kelp_error)));
  error->message = static_cast<char*>(__host_alloc(length, 1));
  std::memcpy(error->message, message, length);
  error->capacity = length;
  error->length = length;
  return error;
}

}  // namespace

__attribute__((visibility("default"))) kelp_error* entry_point(const kelp_challenge* challenge, void* data,
                                                               const kelp_callback_ops* ops, const kelp_text* text) {
  if (text->capacity != KELP_TEXT_ABSENT && text->capacity != 0) __host_dealloc(text->data, text->capacity, 1);
  uint64_t n = challenge->variable_count;
  __fuel_remaining -= 100;
  uint8_t mode = challenge->seed[0];
  if (mode == kPrintPidThen) {
    std::printf("pid %d\n", static_cast<int>(getpid()));
    std::fflush(stdout);
    mode = challenge->seed[1];
  }
  switch (mode) {
    case kCrashAfterReport:
      report(challenge, data, ops, 0, n);
      std::fflush(nullptr);
      std::raise(SIGSEGV);
      return nullptr;
    case kReportWrongLength:
      report(challenge, data, ops, 1, n == 0 ? 0 : n - 1);
      return nullptr;
    case kExhaustFuel:
      report(challenge, data, ops, 0, n);
      std::printf("\nRuntime signature: %lu\n", static_cast<unsigned long>(12345678901234567890ULL));
      std::exit(87);
    case kReturnError:
      std::printf("bad bytes: \xff\xfe\n");
      return error_object("the test plugin refuses");
    case kExitDuringCall:
      std::exit(0);
    case kAbort:
      std::abort();
    case kHang:
      while (true) pause();
    case kKillParent:
      kill(getppid(), SIGKILL);
      while (true) pause();
    case kTouchGlobals:
      // What carries over into this process's next call unless the runner puts it back.
      __runtime_signature ^= 0xfeed;
      __curr_memory_usage += 16;
      __total_memory_usage += 48;
      __max_memory_usage += 32;
      report(challenge, data, ops, 1, n);
      return nullptr;
    case kFlood:
      for (int i = 0; i < 1000; ++i) report(challenge, data, ops, 1, n);
      return nullptr;
    default:
      report(challenge, data, ops, 1, n);
      return nullptr;
  }
}

__attribute__((visibility("default"))) void help() { std::printf("misbehaving test plugin\n"); }
}
