// The text forms of the records: round trips, and every rejection naming what was expected.
#include <gtest/gtest.h>

#include <zlib.h>

#include <sstream>
#include <string>
#include <vector>

#include "host/text/base64.h"
#include "host/text/challenge_json.h"
#include "host/text/dimacs.h"
#include "host/text/seed_hex.h"
#include "host/text/solution_data.h"
#include "host/text/solution_text.h"
#include "host/text/solver_model.h"
#include "host/text/text_error.h"
#include "host/text/track_text.h"

namespace {

using kelp_host::Instance;
using kelp_host::text::TextError;

// The message of the TextError that `f` throws, or "" when it throws none.
template <class F>
std::string error_of(F f) {
  // Only a TextError is turned into a message. Any other exception leaves this function and fails
  // the test that called it.
  try {
    f();
  } catch (const TextError& error) {
    std::string message = error.what();
    // Checked here so that each rejection tested through this helper is also held to the one-line
    // rule.
    EXPECT_EQ(message.find('\n'), std::string::npos) << "not one line: " << message;
    return message;
  }
  // Callers read the empty string as "accepted", so a TextError with an empty message would count
  // as no error.
  return "";
}

// One input that must be refused, with pieces of the message rather than its full text, so that
// wording around them can change.
struct Rejection {
  std::string input;
  std::vector<std::string> fragments;  // every one must appear in the message
};

// Runs the parser on each input through error_of and looks for every fragment in the message. It
// returns void because ASSERT_FALSE leaves the function with a plain return.
template <class F>
void expect_rejections(const std::vector<Rejection>& cases, F parse) {
  for (const auto& c : cases) {
    std::string message = error_of([&] { parse(c.input); });
    // An accepted input ends the whole table, so the cases after it go unchecked until it is
    // mended.
    ASSERT_FALSE(message.empty()) << "accepted: " << c.input;
    for (const auto& fragment : c.fragments) {
      // A missing fragment does not stop the loop, so one run shows all the fragments that a
      // message lacks.
      EXPECT_NE(message.find(fragment), std::string::npos) << "input: " << c.input << "\nmessage: " << message;
    }
  }
}

TEST(TrackTextTest, ReadsBothKeysInEitherOrderAtTheirFullRange) {
  // The two keys have different widths: the count takes 64 bits and the density 32, and both are
  // tried at their largest value.
  auto a =
      kelp_host::text::parse_track("variable_count=18446744073709551615,clauses_per_thousand_variables=4294967295");
  EXPECT_EQ(a.variable_count, UINT64_MAX);
  EXPECT_EQ(a.clauses_per_thousand_variables, UINT32_MAX);
  // Reversed order and the value 0 in one text; neither key needs to come first.
  auto b = kelp_host::text::parse_track("clauses_per_thousand_variables=0,variable_count=7");
  EXPECT_EQ(b.variable_count, 7U);
  EXPECT_EQ(b.clauses_per_thousand_variables, 0U);
  // Writing has one fixed order, variable_count first, even though b was read from the opposite
  // one.
  EXPECT_EQ(kelp_host::text::format_track(b), "variable_count=7,clauses_per_thousand_variables=0");
}

TEST(TrackTextTest, RejectionsSayWhatWasWrongAndTheExpectedForm) {
  // Each message must repeat the whole expected form, besides saying what was wrong.
  const std::string form = "a string of the form 'key=value,key=value'";
  // A semicolon does not separate pairs, so that case fails as a bad number and not as a missing
  // key. A trailing comma leaves an empty last pair, which is refused. The two overflow cases lie
  // one above the 64-bit and 32-bit limits, and their messages must name the limit.
  expect_rejections(
      {
          {"", {form, "empty"}},
          {"variable_count=5", {form, "'clauses_per_thousand_variables' is missing"}},
          {"clauses_per_thousand_variables=5", {form, "'variable_count' is missing"}},
          {"variable_count=5,clauses_per_thousand_variables=5,colour=red", {form, "unknown key 'colour'"}},
          {"variable_count=5,variable_count=6,clauses_per_thousand_variables=1", {form, "occurs twice"}},
          {"variable_count=5;clauses_per_thousand_variables=1", {form, "not a decimal number"}},
          {"variable_count,clauses_per_thousand_variables=1", {form, "not a key=value pair"}},
          {"variable_count=-1,clauses_per_thousand_variables=1", {form, "not a decimal number"}},
          {"variable_count=0x10,clauses_per_thousand_variables=1", {form, "not a decimal number"}},
          {"variable_count= 5,clauses_per_thousand_variables=1", {form, "not a decimal number"}},
          {"variable_count=18446744073709551616,clauses_per_thousand_variables=1", {form, "18446744073709551615"}},
          {"variable_count=5,clauses_per_thousand_variables=4294967296", {form, "4294967295"}},
          {"variable_count=5,clauses_per_thousand_variables=", {form, "not a decimal number"}},
          {"variable_count=5,clauses_per_thousand_variables=1,", {form, "not a key=value pair"}},
      },
      [](const std::string& text) { kelp_host::text::parse_track(text); });
}

TEST(SeedHexTest, ReadsByteZeroFirstAndRejectsAnythingButSixtyFourDigits) {
  std::string hex;
  // Byte i is written as its own value, with a lower-case table for the high digit and an
  // upper-case one for the low digit: 26 becomes "1A". The std::string around the second digit
  // matters, since adding two chars would give a number instead of text.
  for (int i = 0; i < 32; ++i) hex += "0123456789abcdef"[i / 16] + std::string(1, "0123456789ABCDEF"[i % 16]);
  kelp_host::Seed seed = kelp_host::text::parse_seed_hex(hex);
  // The first two digits are byte 0, so the bytes are not reversed on reading.
  for (int i = 0; i < 32; ++i) EXPECT_EQ(seed[i], i);
  // Output is all lower case: the "1A" read above comes back as "1a".
  EXPECT_EQ(kelp_host::text::format_seed_hex(seed), "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
  // Positions in the message count from 1: after 63 zeros the "g" stands at position 64.
  expect_rejections({{std::string(63, '0'), {"64 hexadecimal digits", "got 63"}},
                     {std::string(65, '0'), {"got 65"}},
                     {std::string(63, '0') + "g", {"'g' at position 64"}},
                     {"", {"got 0"}}},
                    [](const std::string& text) { kelp_host::text::parse_seed_hex(text); });
}

TEST(Base64Test, MatchesTheStandardVectorsAndIsStrict) {
  // RFC 4648, section 10.
  const std::vector<std::pair<std::string, std::string>> vectors = {{"", ""},
                                                                    {"f", "Zg=="},
                                                                    {"fo", "Zm8="},
                                                                    {"foo", "Zm9v"},
                                                                    {"foob", "Zm9vYg=="},
                                                                    {"fooba", "Zm9vYmE="},
                                                                    {"foobar", "Zm9vYmFy"}};
  // Plain lengths 0 to 6 cover each remainder by 3, and with it no padding, two padding signs and
  // one.
  for (const auto& [plain, encoded] : vectors) {
    auto bytes = reinterpret_cast<const uint8_t*>(plain.data());
    EXPECT_EQ(kelp_host::text::base64_encode(bytes, plain.size()), encoded);
    auto decoded = kelp_host::text::base64_decode(encoded);
    EXPECT_EQ(std::string(decoded.begin(), decoded.end()), plain);
  }
  // The 16 bits split into 111110, 111111 and 1111 filled up with 00, which are 62, 63 and 60:
  // "+", "/" and "8".
  const uint8_t high[] = {0xfb, 0xff};
  EXPECT_EQ(kelp_host::text::base64_encode(high, 2), "+/8=");  // the standard alphabet, not the URL one
  // "Zh==" differs from the valid "Zg==" only in bits that belong to no byte. If they were
  // ignored, two texts would decode to the same "f". The last case has its padding before the
  // final group.
  expect_rejections({{"Zg=", {"multiple of 4"}},
                     {"Zg", {"multiple of 4"}},
                     {"Z-8=", {"'-' at position 2"}},
                     {"Zm=v", {"padding"}},
                     {"=m9v", {"padding"}},
                     {"Zh==", {"not zero"}},
                     {"Zm9=Zm9v", {"padding"}}},
                    [](const std::string& text) { kelp_host::text::base64_decode(text); });
}

// Compresses bytes as given, well formed or not, so the tests can hand the decoder streams that
// encode_solution would not produce.
std::string base64_of_zlib(const std::vector<uint8_t>& plain) {
  // The worst-case compressed size, so the buffer is large enough for whatever compress writes.
  uLongf size = compressBound(plain.size());
  std::vector<uint8_t> compressed(size);
  // compress reads size as the room available and sets it to the length written; only that many
  // bytes are encoded below.
  compress(compressed.data(), &size, plain.data(), plain.size());
  return kelp_host::text::base64_encode(compressed.data(), size);
}

// Lays out a count followed by the values. The count is a separate argument so that a test can
// make it disagree with the number of values.
std::vector<uint8_t> serialized(uint64_t count, std::vector<uint8_t> values) {
  std::vector<uint8_t> plain;
  plain.reserve(8 + values.size());
  // Lowest byte first: a count of 3 becomes 3 followed by seven zero bytes.
  for (int i = 0; i < 8; ++i) plain.push_back(static_cast<uint8_t>(count >> (8 * i)));
  plain.insert(plain.end(), values.begin(), values.end());
  return plain;
}

TEST(SolutionTextTest, RoundTripsAndReadsAnyZlibStreamOfTheSerialization) {
  // The empty assignment still has its eight count bytes, so it is not the same as an empty text.
  for (const auto& assignment : {std::vector<uint8_t>{}, std::vector<uint8_t>{1}, std::vector<uint8_t>{0, 1, 1, 0, 1},
                                 std::vector<uint8_t>(100000, 1)}) {
    EXPECT_EQ(kelp_host::text::decode_solution(kelp_host::text::encode_solution(assignment)), assignment);
  }
  // Another encoder's stream (default level) of the same serialization reads the same.
  EXPECT_EQ(kelp_host::text::decode_solution(base64_of_zlib(serialized(3, {1, 0, 1}))),
            (std::vector<uint8_t>{1, 0, 1}));
  // The layout: count 3 little-endian, then the values.
  auto compressed = kelp_host::text::base64_decode(kelp_host::text::encode_solution({1, 0, 1}));
  // Eight bytes for the count and three for the values.
  std::vector<uint8_t> plain(11);
  uLongf size = plain.size();
  // More than 11 bytes of output would not fit and would not give Z_OK. Fewer would leave the last
  // byte at 0, where the comparison below wants 1.
  ASSERT_EQ(uncompress(plain.data(), &size, compressed.data(), compressed.size()), Z_OK);
  EXPECT_EQ(plain, serialized(3, {1, 0, 1}));
}

TEST(SolutionTextTest, RejectionsSayABase64CompressedSerializedSolutionWasExpected) {
  const std::string expected = "expected a base64-encoded, zlib-compressed, binary-serialized Solution";
  // Taken from the encoder, so that the damage done below is the only thing wrong with the text.
  std::string valid = kelp_host::text::encode_solution({1, 0, 1});
  std::string truncated_stream;
  {
    auto bytes = kelp_host::text::base64_decode(valid);
    // A zlib stream ends in a four-byte checksum, so dropping three bytes leaves the compressed
    // data whole but the stream unfinished.
    bytes.resize(bytes.size() - 3);
    // Encoding the cut bytes again keeps the base64 well formed, so the refusal has to come from
    // the zlib step.
    truncated_stream = kelp_host::text::base64_encode(bytes.data(), bytes.size());
  }
  // The cases go layer by layer: base64, zlib, the eight-byte count, the count against the values,
  // then the values themselves. Three plain bytes are too few to hold a count. Values are numbered
  // from 0, so in {1, 2, 1} value 1 is the 2.
  expect_rejections(
      {
          {"not base64!", {expected, "not base64"}},
          {"", {expected, "empty"}},
          {kelp_host::text::base64_encode(reinterpret_cast<const uint8_t*>("hello!"), 6), {expected, "corrupt"}},
          {truncated_stream, {expected, "cut short"}},
          {base64_of_zlib({1, 2, 3}), {expected, "shorter than its count"}},
          {base64_of_zlib(serialized(4, {1, 0, 1})), {expected, "count says 4 values but 3 follow"}},
          {base64_of_zlib(serialized(2, {1, 0, 1})), {expected, "count says 2 values but 3 follow"}},
          {base64_of_zlib(serialized(3, {1, 2, 1})), {expected, "value 1 is 2, not a truth value"}},
      },
      [](const std::string& text) { kelp_host::text::decode_solution(text); });
  // A small text cannot expand past its bound.
  std::string bomb = kelp_host::text::encode_solution(std::vector<uint8_t>(1 << 20, 0));
  // The text unpacks to 1048576 values and an eight-byte count, far above the bound of 1000 passed
  // here.
  EXPECT_NE(error_of([&] { kelp_host::text::decode_solution(bomb, 1000); }).find("expands to more than"),
            std::string::npos);
}

// Every literal lies within 1..5 in size, so the instance also passes a checked read. Its clauses
// include an empty one and one of a single literal.
Instance sample_instance() {
  Instance instance;
  // Descending bytes, from 255 down to 224, would show a seed that was reversed or shifted.
  for (int i = 0; i < 32; ++i) instance.seed[i] = static_cast<uint8_t>(255 - i);
  instance.variable_count = 5;
  instance.clauses = {{3, 1, -4}, {-1, 2, -4}, {}, {5}};
  return instance;
}

TEST(ChallengeJsonTest, RoundTripsAndReadsFieldsInAnyOrder) {
  Instance instance = sample_instance();
  std::ostringstream out;
  kelp_host::text::write_challenge_json(out, instance);
  // Read with the default checks on, unlike the second read below.
  Instance read = kelp_host::text::read_challenge_json(out.str());
  EXPECT_EQ(read.seed, instance.seed);
  EXPECT_EQ(read.variable_count, 5U);
  EXPECT_EQ(read.clauses, instance.clauses);

  std::string seed = "[";
  // Byte i has the value i, so looking at the last byte alone is enough to show that the array was
  // read to its end in order.
  for (int i = 0; i < 32; ++i) seed += (i == 0 ? "" : ",") + std::to_string(i);
  seed += "]";
  // Unchecked: a checked read refuses variable counts that no literal can name.
  Instance reordered =
      kelp_host::text::read_challenge_json(" {\"clauses\": [[-1], [2147483647, -2147483648]], \"seed\": " + seed +
                                               ", \"variable_count\": 18446744073709551615}\n",
                                           false);
  EXPECT_EQ(reordered.variable_count, UINT64_MAX);
  // The two literals are the ends of the 32-bit range, and both must survive the reading
  // unchanged.
  EXPECT_EQ(reordered.clauses, (kelp_host::Clauses{{-1}, {INT32_MAX, INT32_MIN}}));
  EXPECT_EQ(reordered.seed[31], 31);
}

TEST(ChallengeJsonTest, RejectionsNameTheShapeTheFieldAndTheRange) {
  // Builds a JSON array of the given number of zeros: 2 gives [0,0]. With 32 it is a valid seed,
  // with 33 one that is a byte too long.
  auto zeros = [](int count) {
    std::string list = "[";
    for (int i = 0; i < count; ++i) list += (i == 0 ? "0" : ",0");
    return list + "]";
  };
  const std::string seed = zeros(32);
  // The arguments are pasted in as raw JSON, so a case can give one field a wrong type or range
  // while the other two stay valid.
  auto with = [&](const std::string& s, const std::string& n, const std::string& c) {
    return "{\"seed\":" + s + ",\"variable_count\":" + n + ",\"clauses\":" + c + "}";
  };
  // Paths count from 0: in [[1],[2,-4]] the bad literal is clauses[1][1]. A literal can fail in
  // two ways, either by not fitting 32 bits, as 2147483648 does, or by fitting but naming none of
  // the 3 variables, as -4 and 0 do. A seed that is too long is reported as "got more", without a
  // count.
  expect_rejections(
      {
          {"[]", {"invalid type: array", "expected struct Challenge"}},
          {"7", {"expected struct Challenge"}},
          {"", {"struct Challenge"}},
          {"{\"seed\":", {"struct Challenge"}},
          {with(seed, "3", "[]") + " x", {"struct Challenge"}},
          {"{\"seed\":" + seed + ",\"variable_count\":3,\"clauses\":[],\"colour\":1}",
           {"unknown field \"colour\"", "field identifier", "\"seed\", \"variable_count\", \"clauses\""}},
          {"{\"seed\":" + seed + ",\"seed\":" + seed + ",\"variable_count\":3,\"clauses\":[]}",
           {"duplicate field \"seed\""}},
          {"{\"seed\":" + seed + ",\"clauses\":[]}", {"missing field \"variable_count\"", "struct Challenge"}},
          {"{\"variable_count\":3,\"clauses\":[]}", {"missing field \"seed\""}},
          {"{\"seed\":" + seed + ",\"variable_count\":3}", {"missing field \"clauses\""}},
          {with("[1,2]", "3", "[]"), {"seed", "32 bytes, got 2"}},
          {with(zeros(33), "3", "[]"), {"seed", "32 bytes, got more"}},
          {with("[256]", "3", "[]"), {"seed[0]", "256", "out of range for a byte"}},
          {with("[-1]", "3", "[]"), {"seed[0]", "expected a byte"}},
          {with("\"abc\"", "3", "[]"), {"seed", "expected an array of 32 bytes"}},
          {with(seed, "-3", "[]"), {"variable_count", "unsigned 64-bit integer"}},
          {with(seed, "3.5", "[]"), {"variable_count", "unsigned 64-bit integer"}},
          {with(seed, "18446744073709551616", "[]"), {"variable_count", "out of range"}},
          {with(seed, "\"3\"", "[]"), {"variable_count", "string"}},
          {with(seed, "3", "{}"), {"clauses", "expected an array of clauses"}},
          {with(seed, "3", "[1]"), {"clauses[0]", "expected a clause"}},
          {with(seed, "3", "[[1],[2,[3]]]"), {"clauses[1][1]", "expected a literal"}},
          {with(seed, "3", "[[1],[2,1.5]]"), {"clauses[1][1]", "expected a literal"}},
          {with(seed, "3", "[[2147483648]]"), {"clauses[0][0]", "out of range for a 32-bit literal"}},
          {with(seed, "3", "[[-2147483649]]"), {"clauses[0][0]", "out of range for a 32-bit literal"}},
          {with(seed, "3", "[[1],[2,-4]]"), {"clauses[1][1]", "literal -4 is out of range", "1..3"}},
          {with(seed, "3", "[[0]]"), {"clauses[0][0]", "literal 0 is out of range"}},
      },
      [](const std::string& text) { kelp_host::text::read_challenge_json(text); });
  // Unchecked, literals out of range are kept as read (for testing a plugin's own checks).
  Instance raw = kelp_host::text::read_challenge_json(with(seed, "3", "[[0,-4,9]]"), false);
  // With 3 variables a checked read would refuse these literals, as the table above shows for 0
  // and -4.
  EXPECT_EQ(raw.clauses, (kelp_host::Clauses{{0, -4, 9}}));
}

TEST(SolutionDataTest, RoundTripsAndRejectsWithItsOwnExpectationTexts) {
  kelp_host::text::SolutionData data{{1, 1, 0}};
  std::string json = kelp_host::text::write_solution_data(data);
  // The exact text is fixed: one field and no spaces.
  EXPECT_EQ(json, "{\"solution\":\"" + kelp_host::text::encode_solution({1, 1, 0}) + "\"}");
  EXPECT_EQ(kelp_host::text::read_solution_data(json).assignment, data.assignment);
  // The quotation marks are part of the string, so it can be pasted in as a complete JSON value.
  std::string text = "\"" + kelp_host::text::encode_solution({1}) + "\"";
  // "@@@@" has a valid base64 length, so it is refused for its characters. The message must name
  // both the field and the form expected of a Solution.
  expect_rejections({{"[]", {"expected struct SolutionData"}},
                     {"{}", {"missing field \"solution\"", "struct SolutionData"}},
                     {"{\"solution\":" + text + ",\"solution\":" + text + "}", {"duplicate field \"solution\""}},
                     {"{\"answer\":" + text + "}", {"unknown field \"answer\"", "field identifier"}},
                     {"{\"solution\":3}", {"solution", "expected a Solution text"}},
                     {"{\"solution\":\"@@@@\"}", {"solution", "binary-serialized Solution"}}},
                    [](const std::string& input) { kelp_host::text::read_solution_data(input); });
}

TEST(DimacsTest, ReadsTheCompetitionFormAndWritesWhatItReads) {
  // Line ends do not end clauses: the first clause runs over two lines, and the line that closes
  // it also holds the whole second one. Tabs and carriage returns count as blanks.
  const std::string text =
      "c a hand-written instance\n"
      "c with two comment lines\n"
      "p cnf 4 3\n"
      "1 -2\n"
      "  3 0 -1 4 0\n"
      "\t2 3\r\n"
      "-4\n";  // the last clause lacks its 0
  // The file's end closes the last clause, and the count of 3 in the header still has to match.
  Instance instance = kelp_host::text::read_dimacs(text);
  EXPECT_EQ(instance.variable_count, 4U);
  EXPECT_EQ(instance.clauses, (kelp_host::Clauses{{1, -2, 3}, {-1, 4}, {2, 3, -4}}));
  std::ostringstream out;
  kelp_host::text::write_dimacs(out, instance, "seed 00, track t");
  // The writer puts each clause on its own line with its 0. Only the comment passed to it appears,
  // since the comments read above are not kept in the instance.
  EXPECT_EQ(out.str(), "c seed 00, track t\np cnf 4 3\n1 -2 3 0\n-1 4 0\n2 3 -4 0\n");
  // What was written reads back to the same clauses, although the layout has changed.
  EXPECT_EQ(kelp_host::text::read_dimacs(out.str()).clauses, instance.clauses);
  // SATLIB files end their data with a "%" line; an empty clause is a lone 0.
  EXPECT_EQ(kelp_host::text::read_dimacs("p cnf 2 2\n1 2 0\n0\n%\n0\n").clauses, (kelp_host::Clauses{{1, 2}, {}}));
}

TEST(DimacsTest, RejectionsCarryTheLineNumber) {
  expect_rejections(
      {
          {"", {"the file is empty", "header"}},
          {"c only a comment\n", {"found none"}},
          {"1 2 0\np cnf 2 1\n", {"line 1", "before the clauses"}},
          {"p dnf 2 1\n1 0\n", {"line 1", "p cnf VARIABLES CLAUSES", "'p dnf 2 1'"}},
          {"p cnf 2\n1 0\n", {"line 1", "p cnf VARIABLES CLAUSES"}},
          {"p cnf -2 1\n1 0\n", {"line 1", "p cnf VARIABLES CLAUSES"}},
          {"p cnf 2 1\np cnf 2 1\n1 0\n", {"line 2", "second header"}},
          {"p cnf 2 1\n1 3 0\n", {"line 2", "literal 3 is out of range", "2 variables"}},
          {"p cnf 2 1\n1 -3 0\n", {"line 2", "literal -3 is out of range"}},
          {"p cnf 2 2\n1 0\n", {"declares 2 clauses, the file has 1"}},
          {"c\np cnf 2 1\n1 0\n2 0\n", {"line 4", "more clauses than the 1"}},
          {"p cnf 2 1\n1 x 0\n", {"line 2", "got 'x'"}},
          {"p cnf 2 1\n1 2.0 0\n", {"line 2", "got '2.0'"}},
          {"p cnf 2 1\n1 99999999999 0\n", {"line 2", "does not fit 32 bits"}},
      },
      [](const std::string& text) { kelp_host::text::read_dimacs(text); });
  // Unchecked keeps out-of-range literals.
  EXPECT_EQ(kelp_host::text::read_dimacs("p cnf 2 1\n1 -7 0\n", false).clauses, (kelp_host::Clauses{{1, -7}}));
}

TEST(SolverModelTest, ReadsCompetitionAndMiniSatForms) {
  // The model may be spread over several "v" lines, and the 0 on the last of them ends it.
  EXPECT_EQ(kelp_host::text::read_solver_model("c picosat\ns SATISFIABLE\nv 1 -2\nv 3 0\n", 4),
            (std::vector<uint8_t>{1, 0, 1, 0}));  // variable 4 is left out: false
  // After a plain "SAT" line the literals stand without a "v".
  EXPECT_EQ(kelp_host::text::read_solver_model("SAT\n-1 2 -3 0\n", 3), (std::vector<uint8_t>{0, 1, 0}));
  // Without variables, a lone 0 is a complete model and the assignment is empty.
  EXPECT_EQ(kelp_host::text::read_solver_model("SAT\n0\n", 0), (std::vector<uint8_t>{}));
  // All of these are read for 3 variables, which puts literal 5 out of range. Bare literals are
  // refused unless a "SAT" line came first, and nothing may follow the closing 0. A verdict
  // without any literals is not a model either.
  expect_rejections({{"UNSAT\n", {"line 1", "unsatisfiable"}},
                     {"s UNSATISFIABLE\n", {"unsatisfiable"}},
                     {"s UNKNOWN\n", {"no verdict"}},
                     {"", {"expected a model"}},
                     {"s SATISFIABLE\n", {"expected a model"}},
                     {"v 1 5 0\n", {"line 1", "literal 5 is out of range"}},
                     {"v 1 -1 0\n", {"variable 1 is given both values"}},
                     {"v 1 x 0\n", {"got 'x'"}},
                     {"v 1 0\nv 2 0\n", {"line 2", "after the 0"}},
                     {"1 2 0\n", {"line 1", "expected a 'v' line"}},
                     {"s MAYBE\n", {"expected 's SATISFIABLE'"}}},
                    [](const std::string& text) { kelp_host::text::read_solver_model(text, 3); });
}

}  // namespace
