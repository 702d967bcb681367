// Typed hyperparameters: what each getter accepts, and the one message that a mistake or a
// typo'd name gives.
#include "kelp-binary/src/hyperparameter_reader.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using kelp::HyperparameterReader;

// A text that does not parse fails the test through EXPECT_TRUE, which does not stop it, so the
// map is still returned and the caller goes on with whatever was read.
kelp_support::json::Object parse(const std::string& text) {
  kelp_support::json::Object map;
  kelp_support::Vec<char> error;
  EXPECT_TRUE(kelp_support::json::read_object(reinterpret_cast<const uint8_t*>(text.data()), text.size(), map, error))
      << text;
  return map;
}

// finish()'s message, "" for none.
std::string finish(HyperparameterReader& read) {
  kelp_support::ErrorHandle error = read.finish();
  if (error == nullptr) return "";
  // The message is copied by its length before the error is released, since its bytes must not be
  // read afterwards.
  std::string message(error->message.data(), error->message.size());
  kelp_support::release_error(error);
  return message;
}

TEST(HyperparameterReaderTest, EachGetterReadsItsFormAndAbsentNamesGiveTheDefault) {
  // The whole numbers sit on the limits, 2^64 - 1 and -2^63, so a getter that went through a
  // double or the wrong signedness would not return them exactly.
  const kelp_support::json::Object map =
      parse(R"({"count": 18446744073709551615, "shift": -9223372036854775808, "cb": 12.5E-1, "neg": -0.25,)"
            R"( "on": true, "mode": "greedy", "tag": "x\u0000y"})");
  HyperparameterReader read(&map, "test");
  EXPECT_EQ(read.whole("count", 1), UINT64_MAX);
  EXPECT_EQ(read.integer("shift", 1), INT64_MIN);
  // The last argument is a bound the value must exceed; "neg" is read without one, so -0.25 is
  // accepted.
  EXPECT_DOUBLE_EQ(read.real("cb", 0, 0), 1.25);
  EXPECT_DOUBLE_EQ(read.real("neg", 0), -0.25);
  EXPECT_TRUE(read.boolean("on", false));
  // The result is the position in the list, here 1 for "greedy"; the default 0 would show if the
  // match failed.
  EXPECT_EQ(read.choice("mode", {"walk", "greedy"}, 0), 1U);
  const kelp_support::Vec<char>* tag = read.string("tag");
  ASSERT_NE(tag, nullptr);
  // The explicit length 3 keeps the zero byte and the "y", which construction from a plain literal
  // would cut off.
  EXPECT_EQ(std::string(tag->data(), tag->size()), std::string("x\0y", 3));
  EXPECT_EQ(read.whole("absent", 7), 7U);
  EXPECT_EQ(read.string("absent too"), nullptr);
  // Every name in the map has been asked for by now, so none is left to report as unknown.
  EXPECT_EQ(finish(read), "");

  HyperparameterReader none(nullptr, "test");
  EXPECT_EQ(none.integer("shift", -3), -3);
  EXPECT_EQ(finish(none), "");
}

TEST(HyperparameterReaderTest, AMistakeNamesTheNameAndTheFormAndTheFirstOneIsKept) {
  using Getter = std::function<void(HyperparameterReader&)>;
  // Several rows lie just past a limit: 2^64 for whole, -2^63 - 1 for integer, 11 for a range of 1
  // to 10.
  const std::vector<std::tuple<std::string, Getter, std::string>> cases = {
      {R"({"n": 1.5})", [](auto& r) { r.whole("n", 0); },
       R"(hyperparameter "n" must be a whole number from 0 to 18446744073709551615)"},
      {R"({"n": 18446744073709551616})", [](auto& r) { r.whole("n", 0); },
       R"(hyperparameter "n" must be a whole number from 0 to 18446744073709551615)"},
      {R"({"n": 11})", [](auto& r) { r.whole("n", 0, 1, 10); },
       R"(hyperparameter "n" must be a whole number from 1 to 10)"},
      {R"({"n": "3"})", [](auto& r) { r.integer("n", 0, -5, 5); },
       R"(hyperparameter "n" must be an integer from -5 to 5)"},
      {R"({"n": -9223372036854775809})", [](auto& r) { r.integer("n", 0); },
       R"(hyperparameter "n" must be an integer from -9223372036854775808 to 9223372036854775807)"},
      {R"({"x": 0})", [](auto& r) { r.real("x", 1, 0); }, R"(hyperparameter "x" must be a number above 0)"},
      {R"({"x": 1e400})", [](auto& r) { r.real("x", 1); }, R"(hyperparameter "x" must be a finite number)"},
      {R"({"b": 1})", [](auto& r) { r.boolean("b", false); }, R"(hyperparameter "b" must be true or false)"},
      {R"({"s": 1})", [](auto& r) { r.string("s"); }, R"(hyperparameter "s" must be a string)"},
      {R"({"m": "Walk"})",
       [](auto& r) {
         r.choice("m", {"walk", "greedy"}, 0);
       },
       R"(hyperparameter "m" must be one of "walk", "greedy")"},
      {R"({"a": null, "b": null})",
       [](auto& r) {
         // Both values are null and so both reads are mistakes, but only the message for "a", read
         // first, is expected.
         r.boolean("a", false);
         r.whole("b", 0);
       },
       R"(hyperparameter "a" must be true or false)"},
      {R"({"max_decision": 3, "z": 1})",
       [](auto& r) {
         // The map holds "max_decision", so this read finds nothing and is no mistake itself;
         // finish() then reports the key nobody asked for and lists the names asked for.
         r.whole("max_decisions", 0);
         r.whole("z", 0);
       },
       R"(hyperparameter "max_decision" is unknown (test takes max_decisions, z))"},
      {R"({"a\u0001\"": 3})", [](auto&) {}, R"(hyperparameter "a\x01\x22" is unknown (test takes none))"},
  };
  for (const auto& [text, get, message] : cases) {
    const kelp_support::json::Object map = parse(text);
    // A new reader for each row, because a reader keeps its first mistake.
    HyperparameterReader read(&map, "test");
    get(read);
    EXPECT_EQ(finish(read), message) << text;
  }
  // A mistaken value gives the default.
  const kelp_support::json::Object map = parse(R"({"n": -1})");
  HyperparameterReader read(&map, "test");
  // The default 42 tells the fallback apart from -1 clamped to 0 or wrapped to 2^64 - 1.
  EXPECT_EQ(read.whole("n", 42), 42U);
}

}  // namespace
