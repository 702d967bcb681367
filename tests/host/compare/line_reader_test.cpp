// Lines read as a stream through a fixed buffer: lines longer than the buffer, lines that
// straddle its refills, a last line without its newline, and empty lines come out whole.
#include "host/compare/line_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "host/text/text_error.h"

namespace {

std::vector<std::string> read_all(const std::string& text) {
  std::string path = testing::TempDir() + "/" + std::to_string(getpid()) + "-lines.txt";
  std::ofstream(path, std::ios::binary) << text;
  kelp_host::compare::LineReader reader(path);
  std::vector<std::string> lines;
  std::string_view line;
  while (reader.next(&line)) {
    lines.emplace_back(line);
    EXPECT_EQ(reader.number(), lines.size());
  }
  std::remove(path.c_str());
  return lines;
}

TEST(LineReaderTest, EveryLineComesOutWholeWhateverItsLengthAndPlace) {
  const std::string huge(3 << 20, 'x');  // three times the buffer
  const std::string odd((1 << 20) - 3, 'y');
  std::vector<std::string> expected = {"first", "", odd, "straddles", huge, "z", "last without a newline"};
  std::string text;
  for (size_t k = 0; k < expected.size(); ++k) text += expected[k] + (k + 1 < expected.size() ? "\n" : "");
  EXPECT_EQ(read_all(text), expected);
  EXPECT_EQ(read_all(""), std::vector<std::string>{});
  EXPECT_EQ(read_all("\n\n"), (std::vector<std::string>{"", ""}));
  EXPECT_THROW(kelp_host::compare::LineReader("/nonexistent/lines.jsonl"), kelp_host::text::TextError);
}

}  // namespace
