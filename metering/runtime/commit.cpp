#include "metering/runtime/commit.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "metering/runtime/globals.h"

extern "C" {

__attribute__((tls_model("initial-exec"), visibility("hidden"))) __thread uint64_t __thread_local_fuel_used = 0;
__attribute__((tls_model("initial-exec"), visibility("hidden"))) __thread uint64_t __thread_local_runtime_signature = 0;

void __check_fuel(uint64_t amount) noexcept {
  int64_t left = __atomic_sub_fetch(&__fuel_remaining, static_cast<int64_t>(amount), __ATOMIC_RELAXED);
  if (left < 0) [[unlikely]] {
    // exit() may run only once in a process: the first thread to find the budget exhausted
    // ends it; any other waits here until that exit takes it down.
    static int ending = 0;
    if (__atomic_exchange_n(&ending, 1, __ATOMIC_ACQ_REL) != 0) {
      for (;;) pause();
    }
    // The published signature, without what is pending on this thread; a relaxed load is a
    // plain 64-bit load and may miss other threads' concurrent commits.
    std::printf("\nRuntime signature: %lu\n",
                static_cast<unsigned long>(__atomic_load_n(&__runtime_signature, __ATOMIC_RELAXED)));
    std::exit(87);
  }
}

void __commit_tls() noexcept {
  uint64_t fuel = __thread_local_fuel_used;
  if (static_cast<int64_t>(fuel) >= 1) {
    __check_fuel(fuel);
    __thread_local_fuel_used = 0;
  }
  uint64_t signature = __thread_local_runtime_signature;
  if (signature != 0) {
    __atomic_fetch_xor(&__runtime_signature, signature, __ATOMIC_RELAXED);
    __thread_local_runtime_signature = 0;
  }
}
}
