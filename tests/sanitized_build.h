// Whether this test binary runs under AddressSanitizer or ThreadSanitizer, whose runtimes
// reserve address space and print reports of their own.
#pragma once

namespace kelp_tests {

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif

}  // namespace kelp_tests
