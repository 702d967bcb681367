// How messages quote input: one line, no control bytes, no invalid UTF-8.
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "host/text/text_error.h"

namespace {

TEST(EscapedTextTest, KeepsWellFormedUtf8AndEscapesEveryOtherByte) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain text", "plain text"},
      {"caf\xc3\xa9 \xe2\x80\xa6 \xf0\x9f\x90\x99", "caf\xc3\xa9 \xe2\x80\xa6 \xf0\x9f\x90\x99"},
      {"a\nb\tc\x1b[2J\x7f", "a\\x0ab\\x09c\\x1b[2J\\x7f"},
      {"\xff\xfe", "\\xff\\xfe"},
      {"\xc3", "\\xc3"},                             // cut short
      {"\xc0\x80", "\\xc0\\x80"},                    // overlong NUL
      {"\xe0\x80\xaf", "\\xe0\\x80\\xaf"},           // overlong '/'
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},           // a surrogate
      {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},  // beyond U+10FFFF
      {"\xe2\x80", "\\xe2\\x80"},
      {std::string("a\0b", 3), "a\\x00b"},
  };
  for (const auto& [text, shown] : cases) EXPECT_EQ(kelp_host::text::escaped_text(text), shown) << shown;
}

}  // namespace
