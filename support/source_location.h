// Where an internal failure was raised, captured at the call site.
#pragma once

#include <cstdint>

namespace kelp_support {

struct SourceLocation {
  const char* file;
  uint32_t line;
  uint32_t column;

  // As a default argument this yields the caller's position (start of the call expression).
  static constexpr SourceLocation current(const char* file = __builtin_FILE(), uint32_t line = __builtin_LINE(),
                                          uint32_t column = __builtin_COLUMN()) noexcept {
    return {file, line, column};
  }
};

// Raise an internal failure (defined in support/failure.cpp); declared here so that the
// collections can check their indices without depending on the failure's payload type.
[[noreturn]] void raise(const char* message, SourceLocation where = SourceLocation::current());
[[noreturn]] __attribute__((format(printf, 2, 3))) void raise_formatted(SourceLocation where, const char* format, ...);
[[noreturn]] void raise_text(const char* message, uint64_t length, SourceLocation where = SourceLocation::current());

}  // namespace kelp_support
