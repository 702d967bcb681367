// JSON written value by value reads as the dump of the same value writes it: texts that need
// escapes or hold invalid UTF-8, numbers at their edges, nesting.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include <nlohmann/json.hpp>

#include "host/text/json_text.h"

namespace {

using kelp_host::text::JsonText;
using nlohmann::ordered_json;

std::string dumped(const ordered_json& value) {
  // Indent -1 gives compact output on one line, false keeps valid UTF-8 as it is, and replace puts
  // U+FFFD where bytes are invalid; the default handler would throw on them.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

TEST(JsonTextTest, WritesWhatTheDumpOfTheSameValueWrites) {
  const std::string texts[] = {"",
                               "plain text",
                               "quote \" and \\ back",
                               "tab\tline\nreturn\r\x01\x1f\x7f",
                               "caf\xc3\xa9",
                               "bad \xff\xfe utf-8",
                               "cut \xe2\x82"};
  // JSON has no infinity or NaN, and the dump writes both as null.
  const double numbers[] = {
      0.0,         -0.0, 1.0, 0.1, 1e-05, 123456789.125, 1e300, -2.5e-300, std::numeric_limits<double>::infinity(),
      std::nan("")};
  std::string out;
  JsonText j(out);
  ordered_json expected = ordered_json::object();
  j.begin_object();
  for (size_t k = 0; k < std::size(texts); ++k) {
    // Each text serves as key and as value, so escaping is checked in both places. The texts must
    // differ, or expected would overwrite a member that out holds twice.
    j.key(texts[k]).text(texts[k]);
    expected[texts[k]] = texts[k];
  }
  j.key("numbers").begin_array();
  ordered_json array = ordered_json::array();
  for (double number : numbers) {
    j.number(number);
    array.push_back(number);
  }
  j.number(uint64_t{18446744073709551615U});
  // Written as a subtraction because 9223372036854775808 does not fit in a signed 64-bit integer.
  j.number(int64_t{-9223372036854775807 - 1});
  array.push_back(uint64_t{18446744073709551615U});
  array.push_back(int64_t{-9223372036854775807 - 1});
  j.end_array();
  // ordered_json keeps the order of insertion, so members must be added here in the order they are
  // written to j.
  expected["numbers"] = array;
  j.key("nested").begin_object();
  j.key("empty").begin_array();
  j.end_array();
  j.key("none").null();
  j.key("yes").boolean(true);
  j.end_object();
  expected["nested"] = {{"empty", ordered_json::array()}, {"none", nullptr}, {"yes", true}};
  j.end_object();
  EXPECT_EQ(out, dumped(expected));
}

}  // namespace
