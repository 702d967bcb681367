// A stand-in for the metering runtime that counts what the commits publish and prints it at exit.
#include <cstdint>
#include <cstdio>

extern "C" {
__attribute__((tls_model("initial-exec"), visibility("hidden"))) __thread uint64_t __thread_local_fuel_used = 0;
__attribute__((tls_model("initial-exec"), visibility("hidden"))) __thread uint64_t __thread_local_runtime_signature = 0;
}

namespace {
uint64_t commits = 0;
uint64_t fuel = 0;
uint64_t signature = 0;

struct Report {
  ~Report() {
    std::printf("commits %lu fuel %lu signature %lu\n", static_cast<unsigned long>(commits),
                static_cast<unsigned long>(fuel), static_cast<unsigned long>(signature));
  }
} report;
}  // namespace

extern "C" __attribute__((visibility("hidden"))) void __commit_tls() noexcept {
  ++commits;
  fuel += __thread_local_fuel_used;
  __thread_local_fuel_used = 0;
  signature ^= __thread_local_runtime_signature;
  __thread_local_runtime_signature = 0;
}
