/*
 * Turns a failed check into a report on stderr and a thrown InternalFailure. The other functions
 * here only prepare a message and pass it on, with the caller's source location, until raise_text
 * prints and throws.
 */
#include "support/failure.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace kelp_support {

void raise_text(const char* message, uint64_t length, SourceLocation where) {
  // The report comes first: if building the payload fails in turn, the cause is already on record.
  std::fprintf(stderr, "internal failure at %s:%u:%u:\n%.*s\n", where.file, where.line, where.column,
               static_cast<int>(length > 0x7fffffff ? 0x7fffffff : length), message);
  // The payload is a copy, so the message may live in a stack buffer that unwinding destroys, as
  // in raise_formatted.
  Vec<char> payload = Vec<char>::from_bytes(message, length);
  throw InternalFailure(static_cast<Vec<char>&&>(payload));
}

void raise(const char* message, SourceLocation where) { raise_text(message, std::strlen(message), where); }

void raise_formatted(SourceLocation where, const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  int written = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  uint64_t length = written < 0 ? 0 : static_cast<uint64_t>(written);
  // vsnprintf returns the untruncated length: a 600-character message is cut to the 511 that the
  // buffer holds.
  if (length >= sizeof buffer) length = sizeof buffer - 1;
  raise_text(buffer, length, where);
}

}  // namespace kelp_support

namespace kelp_support::detail {

void index_out_of_range(uint64_t index, uint64_t length, SourceLocation where) {
  raise_formatted(where, "index out of bounds: the len is %llu but the index is %llu",
                  static_cast<unsigned long long>(length), static_cast<unsigned long long>(index));
}

void capacity_overflow(SourceLocation where) { raise("capacity overflow", where); }

}  // namespace kelp_support::detail
