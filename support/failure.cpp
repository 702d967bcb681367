#include "support/failure.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace kelp_support {

namespace {

// Writes `file` without the "folder/.." pairs that the toolkit's relative includes leave in
// it (support/../metering/memory/accounting.h is metering/memory/accounting.h), with no
// allocation: a path of more parts than fit is written as it stands.
void write_file_name(const char* file) {
  if (std::strstr(file, "..") == nullptr) {
    std::fputs(file, stderr);
    return;
  }
  constexpr int kMaxParts = 64;
  const char* starts[kMaxParts];
  size_t lengths[kMaxParts];
  int count = 0;
  for (const char* at = file; *at != '\0';) {
    const char* end = at;
    while (*end != '\0' && *end != '/') ++end;
    const auto length = static_cast<size_t>(end - at);
    const bool up = length == 2 && at[0] == '.' && at[1] == '.';
    if (up && count > 0 && !(lengths[count - 1] == 2 && starts[count - 1][0] == '.' && starts[count - 1][1] == '.') &&
        lengths[count - 1] != 0) {
      --count;
    } else if (!(length == 1 && at[0] == '.')) {
      if (count == kMaxParts) {
        std::fputs(file, stderr);
        return;
      }
      starts[count] = at;
      lengths[count++] = length;
    }
    at = *end == '/' ? end + 1 : end;
  }
  for (int i = 0; i < count; ++i) {
    if (i > 0) std::fputc('/', stderr);
    std::fwrite(starts[i], 1, lengths[i], stderr);
  }
}

}  // namespace

void raise_text(const char* message, uint64_t length, SourceLocation where) {
  // The report comes first: if building the payload fails in turn, the cause is already on record.
  std::fputs("internal failure at ", stderr);
  write_file_name(where.file);
  std::fprintf(stderr, ":%u:%u:\n%.*s\n", where.line, where.column,
               static_cast<int>(length > 0x7fffffff ? 0x7fffffff : length), message);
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
