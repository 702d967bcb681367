// DIMACS read as it streams in: a text cut into pieces anywhere (inside a number, a comment, a
// CRLF, a header) reads as the whole text does, instance for instance and message for message,
// and as the line-by-line reading of the whole text that it replaced.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/text/dimacs.h"
#include "host/text/text_error.h"
#include "tests/fixtures/dimacs_by_lines.h"

namespace {

using kelp_host::text::DimacsReader;

// The instance as "variables: literals 0 ...", or "error: " and the message.
template <typename Read>
std::string outcome(Read read) {
  try {
    return kelp_test::instance_text(read());
  } catch (const kelp_host::text::TextError& error) {
    return std::string("error: ") + error.what();
  }
}

std::string in_pieces(const std::string& text, size_t piece, bool check_literals = true) {
  return outcome([&] {
    DimacsReader reader(check_literals);
    for (size_t at = 0; at < text.size(); at += piece) reader.feed(std::string_view(text).substr(at, piece));
    return reader.finish();
  });
}

void expect_pieces_read_as_whole(const std::string& text, bool check_literals = true) {
  const std::string whole = outcome([&] { return kelp_test::read_dimacs_by_lines(text, check_literals); });
  EXPECT_EQ(outcome([&] { return kelp_host::text::read_dimacs(text, check_literals); }), whole);
  for (size_t piece = 1; piece <= 7; ++piece) EXPECT_EQ(in_pieces(text, piece, check_literals), whole) << piece;
}

TEST(DimacsReaderTest, PiecesCutAnywhereReadAsTheWholeText) {
  const std::string text =
      "c a comment that runs past a piece or two\r\n"
      "p cnf 12 5\r\n"
      "1 -12 0\r\n"
      "  -10 11\t-3 0 0\n"
      "c between clauses\n"
      "\v12\f-1 0\n"
      "-2147483648";  // unchecked: the smallest literal; and the last clause lacks its 0
  ASSERT_EQ(in_pieces(text, text.size(), false), "12: 1 -12 0 -10 11 -3 0 0 12 -1 0 -2147483648 0");
  expect_pieces_read_as_whole(text, false);
  expect_pieces_read_as_whole("p cnf 3 2\n1 2 0\n-3 0\n%\n0 junk after the end\n");
  expect_pieces_read_as_whole("p cnf 0000000000000000000000000003 01\n-0003 0\n\n");
}

TEST(DimacsReaderTest, EveryErrorIsTheWholeTextsWhereverThePiecesEnd) {
  const std::string long_line = "  1 2 0 then a line longer than the forty bytes a message quotes\r";
  const std::vector<std::string> texts = {
      "",
      "\n\n",
      "c only a comment",
      long_line + "\np cnf 2 1\n",
      "p cnf 2 1 " + long_line + "\n1 0\n",
      "p  cnf 2 1 \r\np cnf 2 1\n1 0\n",
      "p cnf 2147483648 1\n1 0\n",
      "p cnf 18446744073709551616 1\n1 0\n",
      "p cnf 2 1\n1 3 0\n",
      "p cnf 2 1\n1 -2147483649 0\n",
      "p cnf 2 1\n1 2147483648x 0\n",
      "p cnf 2 1\n1 -x 0\n",
      "p cnf 2 1\n1 2x99999999999 0\n",
      "p cnf 2 1\n1 - 0\n",
      "p cnf 2 1\n1 2" + std::string(50, '0') + "x 0\n",
      "c\np cnf 2 1\n1 0\n2 0\n",
      "p cnf 2 3\n1 0\n%\n",
      // More clauses declared than the rest can hold: found at the header, before the later
      // error, though only the end of the text shows it.
      "p cnf 2 9\n1 x 0\n",
      "p cnf 2 9\np cnf 2 9\n",
      "p cnf 2 2\n1",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(kelp_host::text::escaped(text));
    ASSERT_NE(outcome([&] { return kelp_test::read_dimacs_by_lines(text); }).find("error: "), std::string::npos);
    expect_pieces_read_as_whole(text);
  }
}

}  // namespace
