// The lines of a stream as they come, however the input is cut, and the one line that passes
// the bound refused with its number.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/failure.h"
#include "host/sweep/line_stream.h"

namespace {

using kelp_host::sweep::LineStream;

struct Line {
  std::string text;
  uint64_t number, offset;
  bool ended;
  bool operator==(const Line&) const = default;
};

std::vector<Line> lines_of(const std::string& text, uint64_t bound) {
  LineStream stream = LineStream::of_text(text, "in", bound);
  std::vector<Line> lines;
  while (auto line = stream.next()) {
    lines.push_back({std::string(*line), stream.line_number(), stream.line_offset(), stream.line_ended()});
  }
  return lines;
}

TEST(LineStreamTest, GivesEachLineWithItsNumberOffsetAndEnd) {
  struct Case {
    std::string text;
    std::vector<Line> lines;
  };
  const Case cases[] = {
      {"", {}},
      {"\n", {{"", 1, 0, true}}},
      {"ab\ncd", {{"ab", 1, 0, true}, {"cd", 2, 3, false}}},
      {"ab\n\ncd\n", {{"ab", 1, 0, true}, {"", 2, 3, true}, {"cd", 3, 4, true}}},
      {"12345678\n", {{"12345678", 1, 0, true}}},  // just within the bound
  };
  for (const Case& c : cases) EXPECT_EQ(lines_of(c.text, 8), c.lines) << c.text;
}

TEST(LineStreamTest, ALineBeyondTheBoundIsRefusedWithItsNumber) {
  // Across the buffer's first size too, so that its growth is bounded as well.
  const std::string long_line(3 << 20, 'x');
  for (const std::string& text : {std::string("ok\n123456789\n"), "ok\n" + long_line}) {
    try {
      lines_of(text, 8);
      ADD_FAILURE() << "no refusal";
    } catch (const kelp_host::BadInput& error) {
      EXPECT_STREQ(error.what(), "in: line 2 is longer than 8 bytes");
    }
  }
  EXPECT_EQ(lines_of("ok\n" + long_line, 4 << 20).back().text.size(), long_line.size());
}

}  // namespace
