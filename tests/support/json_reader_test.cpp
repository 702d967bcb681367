// The JSON reader's acceptance rules, the tree it builds, the order and uniqueness of names,
// the nesting limit and its error messages; every test runs under the strict host allocator.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/json_reading.h"

namespace {

using namespace std::string_view_literals;
using kelp_json_test::as_member;
using kelp_json_test::read;
using kelp_json_test::Reading;
using kelp_json_test::str;
using kelp_support::json::Kind;
using kelp_support::json::Object;
using kelp_support::json::Value;

// A text and its fate: accepted (fault null) or rejected with `fault` at byte offset `at`.
struct Case {
  // A view rather than a C string, so that a row written with the sv suffix keeps its zero byte:
  // "{}\0"sv is three bytes long, and the fault sits at offset 2.
  std::string_view text;
  // The whole message up to " at line ", not just a part of it.
  const char* fault;
  // Ignored when `fault` is null. The rows of kValues count from the value, so
  // ValueAcceptanceRules shifts this before the check.
  uint64_t at;
};

constexpr const char* kEndOfValue = "end of input while parsing a value";
constexpr const char* kEndOfObject = "end of input while parsing an object";
constexpr const char* kEndOfString = "end of input while parsing a string";
constexpr const char* kNoValue = "expected a value";
constexpr const char* kTrailing = "trailing characters";
constexpr const char* kAfterMember = "expected ',' or '}' after an object member";
constexpr const char* kAfterElement = "expected ',' or ']' after an array element";
constexpr const char* kName = "expected a string as the member name";
constexpr const char* kLiteral = "invalid literal (expected true, false or null)";
constexpr const char* kDigit = "invalid number: expected a digit";
constexpr const char* kLeadingZero = "invalid number: leading zero";
constexpr const char* kControl = "unescaped control character in a string";
constexpr const char* kEscape = "invalid escape in a string";
constexpr const char* kHex = "invalid \\u escape: expected four hex digits";
constexpr const char* kHigh = "unpaired high surrogate escape in a string";
constexpr const char* kLow = "unpaired low surrogate escape in a string";
constexpr const char* kUtf8 = "invalid UTF-8 in a string";

// Reads `text` and holds the result against `row`. Of a rejection it checks the start and the end
// of the message, which leaves line and column to MessagesNameLineColumnAndOffset. The Reading
// dies on return, so the caller can check straight away that its memory is back.
void expect_outcome(const std::string& text, const Case& row) {
  Reading reading = read(text);
  if (row.fault == nullptr) {
    EXPECT_TRUE(reading.accepted) << reading.message();
    return;
  }
  // A failed ASSERT returns from this helper only, so the caller's loop still goes on to the next
  // row.
  ASSERT_FALSE(reading.accepted);
  EXPECT_EQ(reading.object.size(), 0U);
  std::string message = reading.message();
  // Searching backwards from position 0 can match only at position 0, so this is a starts-with
  // test. With " at line " included, a message that merely begins with the expected fault and then
  // says more does not pass.
  EXPECT_EQ(message.rfind(std::string(row.fault) + " at line ", 0), 0U) << message;
  std::string offset = "(byte offset " + std::to_string(row.at) + ")";
  // The size test must come first: the subtraction is unsigned and would wrap for a message
  // shorter than `offset`, and compare() throws for a start past the end. The opening parenthesis
  // keeps offset 5 from matching a message that ends in 15.
  EXPECT_TRUE(message.size() >= offset.size() &&
              message.compare(message.size() - offset.size(), offset.size(), offset) == 0)
      << message << " should end with " << offset;
  EXPECT_EQ(message.find('\n'), std::string::npos) << "one line: " << message;
}

// Whole texts: whitespace, the root, the object's own syntax, what may follow it.
const Case kDocuments[] = {
    {"{}", nullptr, 0},
    {" \t\n\r{} \t\n\r", nullptr, 0},
    {"{ \"a\" : [ 1 , { } ] , \"b\" :\"\" }", nullptr, 0},
    {"", kEndOfValue, 0},
    {" \t\r\n ", kEndOfValue, 5},
    // Only the four whitespace bytes count: not form feed, vertical tab, NBSP, a byte-order mark.
    {"\f{}", kNoValue, 0},
    {"\v{}", kNoValue, 0},
    {"\xC2\xA0{}", kNoValue, 0},
    {"\xEF\xBB\xBF{}", kNoValue, 0},
    {"{}\f", kTrailing, 2},
    {"{}\0"sv, kTrailing, 2},
    {"x", kNoValue, 0},
    {"[]", "invalid type: array, expected a map", 0},
    {" null", "invalid type: null, expected a map", 1},
    {"1", "invalid type: number, expected a map", 0},
    {"-1", "invalid type: number, expected a map", 0},
    {"\"x\"", "invalid type: string, expected a map", 0},
    {"true", "invalid type: boolean, expected a map", 0},
    {"false", "invalid type: boolean, expected a map", 0},
    {"{} x", kTrailing, 3},
    {"{}{}", kTrailing, 2},
    {"{\"a\":1}}", kTrailing, 7},
    {"{", kEndOfObject, 1},
    {"{\"a\"", kEndOfObject, 4},
    {"{\"a\":", kEndOfValue, 5},
    {"{\"a\":1", kEndOfObject, 6},
    {"{\"a\":1,", kEndOfObject, 7},
    {"{\"a\":1,}", kName, 7},
    {"{,}", kName, 1},
    {"{a:1}", kName, 1},
    {"{1:1}", kName, 1},
    {"{\"a\" 1}", "expected ':' after the member name", 5},
    {"{\"a\"=1}", "expected ':' after the member name", 4},
    {"{\"a\":1 \"b\":2}", kAfterMember, 7},
    {"{\"a\":1;}", kAfterMember, 6},
    {"{\"a\":}", kNoValue, 5},
    {"{\"a\":]}", kNoValue, 5},
    {"{\"a\":[1,]}", kNoValue, 8},
    {"{\"a\":[,1]}", kNoValue, 6},
    {"{\"a\":[1 2]}", kAfterElement, 8},
    {"{\"a\":[", kEndOfValue, 6},
    {"{\"a\":[1", "end of input while parsing an array", 7},
    {"{\"a\":\"x", kEndOfString, 7},
    {"{\"a\":\"\\", kEndOfString, 7},
    {"{\"a\":\"\\u12", kEndOfString, 10},
    {"{\"a\":tru", "end of input while parsing a literal", 8},
    {"{\"a\":-", "end of input while parsing a number", 6},
    {"{\"a\":\"\xE2\x82", kUtf8, 6},  // truncated by the end of the text
    {"{\"\xFF\":1}", kUtf8, 2},
    {"{\"a\x01\":1}", kControl, 3},
};

// Runs each row of kDocuments as a complete text. The release check follows every row instead of
// the whole test, so the first trace that reports a leak names the text that caused it.
TEST(JsonReaderTest, DocumentAcceptanceRules) {
  // Taken once, before the first read: every row has to bring the usage back to this same figure.
  int64_t before = __curr_memory_usage;
  kelp_host::set_strict(true);
  for (const Case& row : kDocuments) {
    // PrintToString shows control bytes as escapes, so rows that differ only in an invisible byte
    // can be told apart in the output.
    SCOPED_TRACE(testing::Message() << "text: " << testing::PrintToString(std::string(row.text)));
    expect_outcome(std::string(row.text), row);
    kelp_json_test::expect_all_released(before);
  }
  // Strict mode outlives the test unless it is switched off here, as no fixture does it for this
  // test.
  kelp_host::set_strict(false);
}

// Values, each read as the one member of an object; offsets count from the value's first byte.
const Case kValues[] = {
    {"true", nullptr, 0},
    {"false", nullptr, 0},
    {"null", nullptr, 0},
    {"tru", kLiteral, 3},
    {"nul", kLiteral, 3},
    {"fals", kLiteral, 4},
    {"True", kNoValue, 0},
    {"nulll", kAfterMember, 4},
    // Numbers: the RFC grammar, any magnitude (kept as text).
    {"0", nullptr, 0},
    {"-0", nullptr, 0},
    {"1.5", nullptr, 0},
    {"-1.0e-2", nullptr, 0},
    {"1E+2", nullptr, 0},
    {"1e-0", nullptr, 0},
    {"123456789012345678901234567890", nullptr, 0},
    {"1e999999999", nullptr, 0},
    {"-123123e-100000", nullptr, 0},
    {"01", kLeadingZero, 1},
    {"-01", kLeadingZero, 2},
    {"-", kDigit, 1},
    {"+1", kNoValue, 0},
    {"1.", kDigit, 2},
    {".5", kNoValue, 0},
    {"1.e5", kDigit, 2},
    {"1e", kDigit, 2},
    {"1e+", kDigit, 3},
    {"0x10", kAfterMember, 1},
    {"NaN", kNoValue, 0},
    {"Infinity", kNoValue, 0},
    {"-Infinity", kDigit, 1},
    {"1 2", kAfterMember, 2},
    // Strings: escapes, raw control characters.
    {"\"\"", nullptr, 0},
    {"\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"", nullptr, 0},
    {"\"\x7f\"", nullptr, 0},
    {"\"\\u0000\"", nullptr, 0},
    {"\"a\x01\"", kControl, 2},
    {"\"\t\"", kControl, 1},
    {"\"\n\"", kControl, 1},
    {"\"\x1f\"", kControl, 1},
    {"\"\0\""sv, kControl, 1},
    {"\"\\x\"", kEscape, 1},
    {"\"\\U0041\"", kEscape, 1},
    {"\"\\'\"", kEscape, 1},
    {"\"\\u12\"", kHex, 5},
    {"\"\\u12G4\"", kHex, 5},
    // Surrogate escapes come in (high, low) pairs only.
    {"\"\\uD834\\uDD1E\"", nullptr, 0},
    {"\"\\uDBFF\\uDFFF\"", nullptr, 0},
    {"\"\\uD834\"", kHigh, 1},
    {"\"\\uD834x\"", kHigh, 1},
    {"\"\\uD834\\n\"", kHigh, 1},
    {"\"\\uD834\\u0041\"", kHigh, 1},
    {"\"\\uD800\\uD800\\uDC00\"", kHigh, 1},
    {"\"\\uD834\\uDD1\"", kHex, 12},
    {"\"\\uDD1E\"", kLow, 1},
    {"\"\\uDD1E\\uD834\"", kLow, 1},
    // UTF-8: the boundaries of each sequence length are accepted...
    {"\"\xC2\x80\"", nullptr, 0},
    {"\"\xDF\xBF\"", nullptr, 0},
    {"\"\xE0\xA0\x80\"", nullptr, 0},
    {"\"\xED\x9F\xBF\"", nullptr, 0},
    {"\"\xEE\x80\x80\"", nullptr, 0},
    {"\"\xEF\xBF\xBF\"", nullptr, 0},
    {"\"\xF0\x90\x80\x80\"", nullptr, 0},
    {"\"\xF4\x8F\xBF\xBF\"", nullptr, 0},
    // ...overlong forms, encoded surrogates, code points past U+10FFFF, stray and cut-off bytes are not.
    {"\"\xC0\x80\"", kUtf8, 1},
    {"\"\xC1\xBF\"", kUtf8, 1},
    {"\"\xE0\x9F\xBF\"", kUtf8, 1},
    {"\"\xF0\x8F\xBF\xBF\"", kUtf8, 1},
    {"\"\xED\xA0\x80\"", kUtf8, 1},
    {"\"\xED\xBF\xBF\"", kUtf8, 1},
    {"\"\xF4\x90\x80\x80\"", kUtf8, 1},
    {"\"\xF5\x80\x80\x80\"", kUtf8, 1},
    {"\"\xF8\x88\x80\x80\x80\"", kUtf8, 1},
    {"\"\xFF\"", kUtf8, 1},
    {"\"\x80\"", kUtf8, 1},
    {"\"\xE2\x82\"", kUtf8, 1},
    {"\"\xC2"
     "A\"",
     kUtf8, 1},
    {"\"ok\xE2\x82\xAC\xE2\x82\"", kUtf8, 6},
};

// Runs each row of kValues inside {"v":...}, so a value is always followed by a closing brace and
// not by the end of the text. That is why "tru" is an invalid literal here, while the unclosed
// {"a":tru in kDocuments is an end of input.
TEST(JsonReaderTest, ValueAcceptanceRules) {
  int64_t before = __curr_memory_usage;
  kelp_host::set_strict(true);
  // Added to each row's offset. For "tru" the row says 3, the text read is {"v":tru}, and the
  // fault is expected at 3 + 5 = 8, where the brace stands in place of the missing e.
  constexpr uint64_t kPrefix = 5;  // {"v":
  for (const Case& row : kValues) {
    SCOPED_TRACE(testing::Message() << "value: " << testing::PrintToString(std::string(row.text)));
    // expect_outcome reads its first argument and takes only the fault and the offset from the
    // row, so the bare value text in the new Case has no effect.
    expect_outcome(as_member(row.text), Case{row.text, row.fault, row.at + kPrefix});
    kelp_json_test::expect_all_released(before);
  }
  kelp_host::set_strict(false);
}

// Gives the remaining tests the shared fixture under a suite name of their own. Its TearDown runs
// after a test's locals are destroyed, so trees and messages held in local variables count as
// released by then.
class JsonReaderMemoryTest : public kelp_json_test::StrictMemoryTest {};

TEST_F(JsonReaderMemoryTest, MessagesNameLineColumnAndOffset) {
  EXPECT_EQ(read("{\n  \"a\": x}").message(), "expected a value at line 2, column 8 (byte offset 9)");
  EXPECT_EQ(read("{\r\n\"a\"\r\n:1,\n}").message(),
            "expected a string as the member name at line 4, column 1 (byte offset 12)");
  EXPECT_EQ(read("{}  x").message(), "trailing characters at line 1, column 5 (byte offset 4)");
  EXPECT_EQ(read("").message(), "end of input while parsing a value at line 1, column 1 (byte offset 0)");
}

TEST_F(JsonReaderMemoryTest, NullTextOfLengthZeroIsEndOfInput) {
  Object object;
  kelp_support::Vec<char> error;
  // The pointer that read("") passes on is not null, so the null case calls the reader directly.
  EXPECT_FALSE(kelp_support::json::read_object(nullptr, 0, object, error));
  EXPECT_EQ(str(error), "end of input while parsing a value at line 1, column 1 (byte offset 0)");
}

TEST_F(JsonReaderMemoryTest, ReadingReplacesTheOutputAndARejectionLeavesItEmpty) {
  Reading reading = read("{\"a\":[1,{\"b\":\"c\"}]}");
  ASSERT_TRUE(reading.accepted);
  // Shows that the first tree really holds host blocks; without that, the replacement below would
  // have nothing to release and the check in TearDown would prove little.
  EXPECT_GT(kelp_host::live_blocks().size(), 0U);

  std::string second = "{\"z\":null}";
  // Reads into the object and error that are already in use. The old tree has to be released on
  // the way, or its blocks turn up as live in TearDown.
  ASSERT_TRUE(kelp_support::json::read_object(reinterpret_cast<const uint8_t*>(second.data()), second.size(),
                                              reading.object, reading.error));
  // One member means that "a" from the first text is gone: a second read replaces the tree and
  // does not merge into it.
  ASSERT_EQ(reading.object.size(), 1U);
  EXPECT_NE(reading.object.find("z", 1), nullptr);

  std::string bad = "{\"a\":[1,{\"b\":\"c\"}],\"d\":[tru]}";  // fails after a subtree was built
  ASSERT_FALSE(kelp_support::json::read_object(reinterpret_cast<const uint8_t*>(bad.data()), bad.size(), reading.object,
                                               reading.error));
  // Neither the finished member "a" of this text nor "z" from the read before may remain. The
  // fault lies in the second member, at the bracket at offset 27 where the e of true should be.
  EXPECT_EQ(reading.object.size(), 0U);
  EXPECT_EQ(reading.message(), std::string(kLiteral) + " at line 1, column 28 (byte offset 27)");
}

TEST_F(JsonReaderMemoryTest, TheTreeHoldsKindsNumberTextsAndDecodedStrings) {
  Reading reading = read(
      "{\"null\":null,\"yes\":true,\"no\":false,\"n\":-12.50e+003,\"huge\":1e999999,"
      "\"s\":\"a\\\"\\\\\\/\\b\\f\\n\\r\\t\\u0000\\u00e9\\u20AC\\uD834\\uDD1E\xC3\xA9\","
      "\"list\":[1,[],[\"x\",{}],{\"k\":[null]}],\"obj\":{\"inner\":{\"deep\":0}}}");
  ASSERT_TRUE(reading.accepted) << reading.message();
  const Object& root = reading.object;
  ASSERT_EQ(root.size(), 8U);

  // Looks up a root member and reports a missing name. It uses EXPECT_NE because the ASSERT macros
  // return without a value, which a lambda returning a pointer cannot do.
  auto at = [&root](std::string_view name) {
    const Value* value = root.find(name.data(), name.size());
    EXPECT_NE(value, nullptr) << name;
    return value;
  };
  EXPECT_EQ(at("null")->kind, Kind::null);
  EXPECT_EQ(at("yes")->kind, Kind::boolean);
  EXPECT_TRUE(at("yes")->boolean);
  EXPECT_EQ(at("no")->kind, Kind::boolean);
  EXPECT_FALSE(at("no")->boolean);
  EXPECT_EQ(at("n")->kind, Kind::number);
  // The number keeps its spelling byte for byte: the trailing zero, the plus sign and the padded
  // exponent all survive.
  EXPECT_EQ(str(at("n")->text), "-12.50e+003");
  EXPECT_EQ(str(at("huge")->text), "1e999999");
  EXPECT_EQ(at("s")->kind, Kind::string);
  EXPECT_EQ(str(at("s")->text), "a\"\\/\b\f\n\r\t\0\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E\xC3\xA9"sv);

  const Value* list = at("list");
  ASSERT_EQ(list->kind, Kind::array);
  ASSERT_EQ(list->items.size(), 4U);
  EXPECT_EQ(str(list->items[0].text), "1");
  EXPECT_EQ(list->items[1].kind, Kind::array);
  EXPECT_EQ(list->items[1].items.size(), 0U);
  ASSERT_EQ(list->items[2].items.size(), 2U);
  EXPECT_EQ(str(list->items[2].items[0].text), "x");
  EXPECT_EQ(list->items[2].items[1].kind, Kind::object);
  EXPECT_EQ(list->items[2].items[1].object.size(), 0U);
  const Value* k = list->items[3].object.find("k", 1);
  // Stops the test here on a missing name, since the next lines go through the pointer.
  ASSERT_NE(k, nullptr);
  ASSERT_EQ(k->items.size(), 1U);
  EXPECT_EQ(k->items[0].kind, Kind::null);

  // \u escapes at the edges of each UTF-8 length.
  Reading edges = read(R"({"e":"\u007f\u0080\u07FF\u0800\uffff\uD800\uDC00\uDBFF\uDFFF"})");
  ASSERT_TRUE(edges.accepted) << edges.message();
  // One code point on each side of every length change: U+007F takes one byte, U+0080 and U+07FF
  // two, U+0800 and U+FFFF three. The two surrogate pairs are U+10000 and U+10FFFF, the first and
  // the last that take four.
  EXPECT_EQ(str(edges.object.find("e", 1)->text),
            "\x7f"
            "\xC2\x80"
            "\xDF\xBF"
            "\xE0\xA0\x80"
            "\xEF\xBF\xBF"
            "\xF0\x90\x80\x80"
            "\xF4\x8F\xBF\xBF");

  const Value* inner = at("obj")->object.find("inner", 5);
  ASSERT_NE(inner, nullptr);
  const Value* deep = inner->object.find("deep", 4);
  ASSERT_NE(deep, nullptr);
  EXPECT_EQ(str(deep->text), "0");
}

// Lists the names in storage order without sorting them, so comparing the result checks the order
// of the members as well as which ones are there.
std::vector<std::string> names_of(const Object& object) {
  std::vector<std::string> names;
  for (const auto& member : object.members) names.push_back(str(member.name));
  return names;
}

TEST_F(JsonReaderMemoryTest, ALaterDuplicateReplacesTheEarlierValue) {
  Reading pair = read("{\"a\":1,\"a\":2}");
  ASSERT_TRUE(pair.accepted);
  ASSERT_EQ(pair.object.size(), 1U);
  EXPECT_EQ(str(pair.object.members[0].name), "a");
  EXPECT_EQ(str(pair.object.find("a", 1)->text), "2");

  // Interleaved, thrice, replacing containers, and inside a nested object too.
  Reading mixed =
      read("{\"b\":1,\"a\":[1,2],\"b\":{\"x\":0},\"a\":{\"y\":1,\"y\":[true],\"x\":null},\"c\":4,\"b\":\"last\"}");
  ASSERT_TRUE(mixed.accepted) << mixed.message();
  // The names first appear as b, a, c, so this order comes from sorting and not from arrival.
  EXPECT_EQ(names_of(mixed.object), (std::vector<std::string>{"a", "b", "c"}));
  const Value* a = mixed.object.find("a", 1);
  // "a" was first an array and then an object. The later value replaces the kind as well as the
  // content, and the dropped array's blocks must be back by TearDown.
  ASSERT_EQ(a->kind, Kind::object);
  EXPECT_EQ(names_of(a->object), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(a->object.find("y", 1)->kind, Kind::array);
  // The third value of "b" wins over the number 1 and the object that came before it.
  EXPECT_EQ(str(mixed.object.find("b", 1)->text), "last");
  EXPECT_EQ(str(mixed.object.find("c", 1)->text), "4");

  // Names equal after decoding are duplicates.
  Reading escaped = read("{\"\\u0061\":1,\"a\":2,\"\\u0061\":3}");
  ASSERT_TRUE(escaped.accepted);
  ASSERT_EQ(escaped.object.size(), 1U);
  EXPECT_EQ(str(escaped.object.find("a", 1)->text), "3");
}

TEST_F(JsonReaderMemoryTest, NamesAreOrderedByteWise) {
  Reading reading =
      read("{\"b\":0,\"\xC3\xA9\":1,\"a\":2,\"\":3,\"ab\":4,\"B\":5,\"a\\u0000\":6,\"~\":7,\"\\u007f\":8}");
  // The names arrive unsorted. The first byte of \xC3\xA9 is 195 when unsigned and so sorts last;
  // read as a signed char it would be -61 and come before "B".
  ASSERT_TRUE(reading.accepted) << reading.message();
  // Bytes compare unsigned, and a proper prefix comes first.
  EXPECT_EQ(names_of(reading.object),
            (std::vector<std::string>{"", "B", "a", std::string("a\0", 2), "ab", "b", "~", "\x7f", "\xC3\xA9"}));
  // find() takes a length, so a zero byte is an ordinary part of a name: two bytes find "a\0",
  // while the three bytes looked up further down match nothing.
  EXPECT_EQ(str(reading.object.find("a\0", 2)->text), "6");
  EXPECT_EQ(str(reading.object.find("", 0)->text), "3");
  EXPECT_EQ(str(reading.object.find("\xC3\xA9", 2)->text), "1");
  EXPECT_EQ(reading.object.find("c", 1), nullptr);
  EXPECT_EQ(reading.object.find("a\0\0", 3), nullptr);
  EXPECT_EQ(reading.object.find("A", 1), nullptr);
  EXPECT_EQ(read("{}").object.find("a", 1), nullptr);
}

TEST_F(JsonReaderMemoryTest, ManyMembersInAnyOrderKeepTheLastOfEachName) {
  // Each of 3000 names appears twice, scattered; the value is the member's position.
  constexpr int kNames = 3000;
  std::vector<int> sequence;
  sequence.reserve(2 * kNames);
  // 7919 shares no factor with 3000, so the first 3000 steps visit every name once, in the order
  // 0, 1919, 838 and so on, and the next 3000 repeat that order. The largest product is about 47.5
  // million and fits an int.
  for (int i = 0; i < 2 * kNames; ++i) sequence.push_back((i * 7919) % kNames);
  std::string text = "{";
  // Later positions overwrite earlier ones, so each name ends with its second position. Name 1919
  // comes at positions 1 and 3001, and 3001 is the value expected for it.
  std::vector<int> last(kNames, -1);
  for (size_t position = 0; position < sequence.size(); ++position) {
    char member[40];
    std::snprintf(member, sizeof member, "%s\"k%05d\":%zu", position == 0 ? "" : ",", sequence[position], position);
    text += member;
    last[sequence[position]] = static_cast<int>(position);
  }
  text += "}";
  Reading reading = read(text);
  ASSERT_TRUE(reading.accepted) << reading.message();
  ASSERT_EQ(reading.object.size(), static_cast<uint64_t>(kNames));
  for (int i = 0; i < kNames; ++i) {
    char name[8];
    std::snprintf(name, sizeof name, "k%05d", i);
    // Five padded digits make byte order agree with number order, so the member at index i must be
    // name i. Without the padding, k10 would sort before k2.
    EXPECT_EQ(str(reading.object.members[i].name), name);
    const Value* value = reading.object.find(name, 6);
    ASSERT_NE(value, nullptr) << name;
    EXPECT_EQ(str(value->text), std::to_string(last[i])) << name;
  }
}

// `levels` containers: the root object, then arrays and objects alternating inside it.
std::string nested(int levels) {
  // The closing brackets are built by inserting at the front, so they end up in the reverse order
  // of the opening ones. Three levels give {"k":[{}]}.
  std::string open = "{";
  std::string close = "}";
  for (int level = 2; level <= levels; ++level) {
    if (level % 2 == 0) {
      open += "\"k\":[";
      close.insert(0, "]");
    } else {
      open += "{";
      close.insert(0, "}");
    }
  }
  return open + close;
}

TEST_F(JsonReaderMemoryTest, NestingIsLimitedTo128LevelsCountingTheRoot) {
  Reading deepest = read(nested(128));
  EXPECT_TRUE(deepest.accepted) << deepest.message();
  // Walks down the tree to count what was really built. Each round adds one for the array under
  // "k" and one more for the object inside it; level 128 is an empty array, which ends the walk.
  uint64_t depth = 1;
  const Value* value = deepest.object.find("k", 1);
  while (value != nullptr) {
    ++depth;
    if (value->kind == Kind::array && value->items.size() == 1) {
      ++depth;
      value = value->items[0].object.find("k", 1);
    } else {
      value = nullptr;
    }
  }
  EXPECT_EQ(depth, 128U);

  std::string too_deep = nested(129);
  Reading rejected = read(too_deep);
  ASSERT_FALSE(rejected.accepted);
  // The last opening bracket is the one at level 129, and the message must point at it, not at the
  // root or the end of the text. The text is a single line, so the column is the offset plus one.
  uint64_t innermost = too_deep.find_last_of("[{");
  EXPECT_EQ(rejected.message(), "containers nested deeper than 128 levels at line 1, column " +
                                    std::to_string(innermost + 1) + " (byte offset " + std::to_string(innermost) + ")");

  // Far beyond the limit the reader stops at the limit, without descending further.
  std::string brackets = "{\"a\":" + std::string(100000, '[');
  // The root is level 1 and the first square bracket, at offset 5, is level 2, so level 129 falls
  // at offset 5 + 127 = 132.
  EXPECT_EQ(read(brackets).message(),
            "containers nested deeper than 128 levels at line 1, column 133 (byte offset 132)");
  std::string objects = "{";
  for (int i = 0; i < 100000; ++i) objects += "\"a\":{";
  EXPECT_FALSE(read(objects).accepted);
  // The root must be an object, so the first byte already decides and the nesting limit plays no
  // part.
  EXPECT_EQ(read(std::string(100000, '[')).message(),
            "invalid type: array, expected a map at line 1, column 1 (byte offset 0)");
}

}  // namespace
