// The per-thread accumulators that every metered block charges, and the commit that
// publishes them. Compiled without the metering pass.
#pragma once

#include <cstdint>

extern "C" {
// Initial-exec: one thread-pointer-relative access per use; the plugin needs only 16 bytes of
// the static TLS surplus, which dlopen provides. `__thread`, not `thread_local`: constant
// initialisation needs no access wrapper, which would be one more unmetered function.
extern __thread uint64_t __thread_local_fuel_used __attribute__((tls_model("initial-exec"), visibility("hidden")));
extern __thread uint64_t __thread_local_runtime_signature
    __attribute__((tls_model("initial-exec"), visibility("hidden")));

// Publishes this thread's pending fuel, then its pending signature; ends the process when the
// budget is exhausted. Nothing atomic happens when nothing is pending.
__attribute__((visibility("hidden"))) void __commit_tls() noexcept;
// Charges `amount` against __fuel_remaining; returns only while the budget is not exhausted.
__attribute__((visibility("hidden"))) void __check_fuel(uint64_t amount) noexcept;
}
