// libFuzzer target for DIMACS read as it streams in. The first byte says whether literals are
// checked and seeds how the rest, the text, is cut into pieces (1 to 7 bytes, or up to 300);
// the streaming reader fed those pieces, and fed the whole text at once, must give the
// instance, or the error message, that reading the whole text line by line gives.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "host/text/dimacs.h"
#include "host/text/text_error.h"
#include "tests/fixtures/dimacs_by_lines.h"

namespace {

namespace text = kelp_host::text;

void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "dimacs_stream_fuzz: %s\n", what);
    std::abort();
  }
}

// The instance as "variables: clauses", or the error message after "error: ".
template <typename Read>
std::string outcome(Read read) {
  try {
    return kelp_test::instance_text(read());
  } catch (const text::TextError& error) {
    std::string_view message = error.what();
    check(!message.empty() && message.find('\n') == std::string_view::npos,
          "an error message empty or of several lines");
    return "error: " + std::string(message);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t choice = data[0];
  const bool check_literals = (choice & 1) != 0;
  std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string expected = outcome([&] { return kelp_test::read_dimacs_by_lines(input, check_literals); });
  check(outcome([&] { return text::read_dimacs(input, check_literals); }) == expected,
        "the text fed whole reads otherwise than line by line");
  uint32_t state = choice * 2654435761u + 1;  // a small LCG: the cut follows from the input
  const uint32_t widest = (choice & 2) != 0 ? 7 : 300;
  check(outcome([&] {
          text::DimacsReader reader(check_literals);
          for (size_t at = 0; at < input.size();) {
            state = state * 1103515245u + 12345u;
            size_t piece = 1 + (state >> 16) % widest;
            reader.feed(input.substr(at, piece));
            at += piece;
          }
          return reader.finish();
        }) == expected,
        "the text fed in pieces reads otherwise than whole");
  return 0;
}
