// The one strict parser of numbers: what it takes and what it refuses, at the edges.
#include <gtest/gtest.h>

#include "host/text/decimal.h"
#include "host/text/text_error.h"

namespace {

TEST(DecimalTest, WholeNumbersInARangeAndNothingElse) {
  using kelp_host::text::parse_number_option;
  // Both ends of the range belong to it: 1 and 4096 are taken, while 0 and 4097 are refused below.
  EXPECT_EQ(parse_number_option("--jobs", "1", 1, 4096), 1U);
  EXPECT_EQ(parse_number_option("--jobs", "4096", 1, 4096), 4096U);
  // The largest 64-bit number must pass without overflow; the list below holds the number one
  // above it.
  EXPECT_EQ(parse_number_option("--n", "18446744073709551615", 0, UINT64_MAX), UINT64_MAX);
  // Some texts are whole numbers outside the range, the others break the form by a sign, a space,
  // a prefix, an exponent, a fraction or by being empty.
  for (const char* text : {"0", "4097", "-1", "+1", " 1", "1 ", "0x10", "1e3", "", "18446744073709551616", "1.0"}) {
    EXPECT_THROW(parse_number_option("--jobs", text, 1, 4096), kelp_host::text::TextError) << text;
  }
  try {
    parse_number_option("--jobs", "-1\n", 1, 4096);
    // Reached only if the parser accepts the text, since the catch block alone would let that
    // pass.
    ADD_FAILURE();
  } catch (const kelp_host::text::TextError& error) {
    // The line break in the input must appear as a backslash and an n, which keeps the message on
    // one line.
    EXPECT_STREQ(error.what(), "invalid --jobs '-1\\n': expected a whole number from 1 to 4096");
  }
}

TEST(DecimalTest, SecondsAreDecimalFractionsAboveZero) {
  struct Case {
    const char* text;
    double value;  // 0: refused
  };
  // Zero can stand for "refused" because zero itself is refused. The upper bound is inclusive:
  // 1000000000 passes and 1000000000.1 does not.
  const Case cases[] = {{"2", 2},
                        {"0.5", 0.5},
                        {"000.25", 0.25},
                        {"1000000000", 1e9},
                        {"0.000001", 1e-6},
                        {"0", 0},
                        {"0.0", 0},
                        {"5.", 0},
                        {".5", 0},
                        {"1e3", 0},
                        {"0x10", 0},
                        {"-1", 0},
                        {"+1", 0},
                        {"nan", 0},
                        {"inf", 0},
                        {" 1", 0},
                        {"1s", 0},
                        {"1.2.3", 0},
                        {"1000000000.1", 0},
                        {"", 0},
                        {"9999999999999999999", 0}};
  for (const Case& c : cases) {
    double value = 0;
    bool parsed = kelp_host::text::parse_positive_fraction(c.text, 1e9, &value);
    EXPECT_EQ(parsed, c.value != 0) << c.text;
    // The value is compared only after a success, so the test demands nothing of the output after
    // a refusal.
    if (parsed) EXPECT_DOUBLE_EQ(value, c.value) << c.text;
  }
}

}  // namespace
