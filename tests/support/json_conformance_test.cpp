// The public JSON parsing conformance files (tests/support/json_conformance, see its README): y_ files
// must be accepted, n_ files rejected, and each implementation-defined i_ file has a pinned
// outcome. Every file is read twice: as it stands (the root must be an object) and as the value
// of a member, which puts the reader's value rules to work on non-object roots as well.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "tests/support/json_reading.h"

namespace {

using kelp_json_test::as_member;
using kelp_json_test::read;
using kelp_json_test::Reading;
using kelp_json_test::str;

// The content is the file's raw bytes, which may be ill-formed UTF-8 or contain zero bytes.
struct File {
  std::string name;
  std::string content;
};

// Collects the .json files whose names start with the prefix, sorted by name. A missing folder
// makes the directory iterator throw, so it cannot pass for an empty set.
std::vector<File> files_with_prefix(const std::string& prefix) {
  // Without the variable the path is relative to the working directory, so the test must then be
  // started from the source root.
  const char* source = std::getenv("KELP_SOURCE_DIR");
  std::filesystem::path folder =
      std::filesystem::path(source != nullptr ? source : ".") / "tests/support/json_conformance";
  std::vector<File> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::string name = entry.path().filename().string();
    // Searching backwards from position 0 can match only at the start of the name, so this is a
    // prefix test.
    if (name.rfind(prefix, 0) != 0 || entry.path().extension() != ".json") continue;
    // Binary mode keeps line endings and control bytes exactly as stored, and those bytes are what
    // many of the cases are about.
    std::ifstream in(entry.path(), std::ios::binary);
    files.push_back({name, std::string(std::istreambuf_iterator<char>(in), {})});
  }
  // Directory iteration has no specified order; sorting makes the order of failures repeatable.
  std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.name < b.name; });
  return files;
}

// Looks only at the first byte after JSON's four whitespace characters and does not check that the
// object is well formed. Empty or blank content counts as no object, and so does content that
// starts with a byte-order mark.
bool root_is_object(const std::string& content) {
  size_t first = content.find_first_not_of(" \t\n\r");
  return first != std::string::npos && content[first] == '{';
}

class ConformanceTest : public kelp_json_test::StrictMemoryTest {};

TEST_F(ConformanceTest, EveryYFileIsAcceptedWhenItsRootIsAnObject) {
  std::vector<File> files = files_with_prefix("y_");
  // The fixed count stops the test from passing with few or no files. A file added to the folder
  // needs this number raised.
  ASSERT_EQ(files.size(), 95U);
  int objects = 0;
  for (const File& file : files) {
    SCOPED_TRACE(file.name);
    Reading as_is = read(file.content);
    if (root_is_object(file.content)) {
      ++objects;
      EXPECT_TRUE(as_is.accepted) << as_is.message();
    } else {
      // A valid document with another kind of root must still fail, and for its type rather than
      // its syntax, so the message is checked too.
      EXPECT_FALSE(as_is.accepted);
      EXPECT_NE(as_is.message().find(", expected a map at line "), std::string::npos) << as_is.message();
    }
    Reading wrapped = read(as_member(file.content));
    EXPECT_TRUE(wrapped.accepted) << wrapped.message();
  }
  // Of the 95 files, 12 take the accepting branch and 83 the rejecting one. This also guards
  // root_is_object: if it misjudged a file, the count would shift.
  EXPECT_EQ(objects, 12);
}

TEST_F(ConformanceTest, EveryNFileIsRejected) {
  std::vector<File> files = files_with_prefix("n_");
  ASSERT_EQ(files.size(), 188U);
  for (const File& file : files) {
    SCOPED_TRACE(file.name);
    Reading as_is = read(file.content);
    EXPECT_FALSE(as_is.accepted);
    // An error message must fit on one line, even when the input has line breaks, and must give
    // the byte offset.
    EXPECT_EQ(as_is.message().find('\n'), std::string::npos) << as_is.message();
    EXPECT_NE(as_is.message().find(" (byte offset "), std::string::npos) << as_is.message();
    // Being placed inside a valid object must not make a broken document acceptable. Only the
    // outcome is checked here, since wrapping changes the text that the message describes.
    EXPECT_FALSE(read(as_member(file.content)).accepted);
  }
}

// The reader's decision for each implementation-defined file, as it stands and as a member value.
// Numbers of any magnitude are accepted (they are kept as text); ill-formed UTF-8, unpaired or
// inverted surrogate escapes, UTF-16 text, a byte-order mark and nesting past 128 levels are not.
struct Decision {
  bool accepted;
  bool accepted_as_member;
};

// No entry is accepted as it stands. The ten number files show why both readings are needed: they
// fail as a root but pass as a member value, so the number itself is not what is refused. The
// other 25 fail both ways.
const std::map<std::string, Decision> kDecisions = {
    {"i_number_double_huge_neg_exp.json", {false, true}},
    {"i_number_huge_exp.json", {false, true}},
    {"i_number_neg_int_huge_exp.json", {false, true}},
    {"i_number_pos_double_huge_exp.json", {false, true}},
    {"i_number_real_neg_overflow.json", {false, true}},
    {"i_number_real_pos_overflow.json", {false, true}},
    {"i_number_real_underflow.json", {false, true}},
    {"i_number_too_big_neg_int.json", {false, true}},
    {"i_number_too_big_pos_int.json", {false, true}},
    {"i_number_very_big_negative_int.json", {false, true}},
    {"i_object_key_lone_2nd_surrogate.json", {false, false}},
    {"i_string_1st_surrogate_but_2nd_missing.json", {false, false}},
    {"i_string_1st_valid_surrogate_2nd_invalid.json", {false, false}},
    {"i_string_UTF-16LE_with_BOM.json", {false, false}},
    {"i_string_UTF-8_invalid_sequence.json", {false, false}},
    {"i_string_UTF8_surrogate_U+D800.json", {false, false}},
    {"i_string_incomplete_surrogate_and_escape_valid.json", {false, false}},
    {"i_string_incomplete_surrogate_pair.json", {false, false}},
    {"i_string_incomplete_surrogates_escape_valid.json", {false, false}},
    {"i_string_invalid_lonely_surrogate.json", {false, false}},
    {"i_string_invalid_surrogate.json", {false, false}},
    {"i_string_invalid_utf-8.json", {false, false}},
    {"i_string_inverted_surrogates_U+1D11E.json", {false, false}},
    {"i_string_iso_latin_1.json", {false, false}},
    {"i_string_lone_second_surrogate.json", {false, false}},
    {"i_string_lone_utf8_continuation_byte.json", {false, false}},
    {"i_string_not_in_unicode_range.json", {false, false}},
    {"i_string_overlong_sequence_2_bytes.json", {false, false}},
    {"i_string_overlong_sequence_6_bytes.json", {false, false}},
    {"i_string_overlong_sequence_6_bytes_null.json", {false, false}},
    {"i_string_truncated-utf-8.json", {false, false}},
    {"i_string_utf16BE_no_BOM.json", {false, false}},
    {"i_string_utf16LE_no_BOM.json", {false, false}},
    {"i_structure_500_nested_arrays.json", {false, false}},
    {"i_structure_UTF-8_BOM_empty_object.json", {false, false}},
};

TEST_F(ConformanceTest, EachIFileHasItsPinnedOutcome) {
  std::vector<File> files = files_with_prefix("i_");
  // Equal sizes, together with the lookup of each file below, make the match one to one: neither a
  // file without a decision nor a decision without a file gets through.
  ASSERT_EQ(files.size(), kDecisions.size());
  for (const File& file : files) {
    SCOPED_TRACE(file.name);
    auto decision = kDecisions.find(file.name);
    // This has to be an ASSERT, because the lines below dereference the iterator.
    ASSERT_NE(decision, kDecisions.end()) << "no decision for this file";
    Reading as_is = read(file.content);
    EXPECT_EQ(as_is.accepted, decision->second.accepted) << as_is.message();
    Reading wrapped = read(as_member(file.content));
    EXPECT_EQ(wrapped.accepted, decision->second.accepted_as_member) << wrapped.message();
  }
}

TEST_F(ConformanceTest, DuplicateAndEscapedNamesInTheObjectFiles) {
  std::map<std::string, File> files;
  // The name can be passed beside the moved file because the map's pair builds its key first,
  // copying the name before the file is moved from.
  for (File& file : files_with_prefix("y_object_")) files.emplace(file.name, std::move(file));

  Reading duplicated = read(files.at("y_object_duplicated_key.json").content);  // {"a":"b","a":"c"}
  ASSERT_TRUE(duplicated.accepted);
  // A repeated name leaves one member, and the last value wins: "c" replaces "b".
  ASSERT_EQ(duplicated.object.size(), 1U);
  EXPECT_EQ(str(duplicated.object.members[0].name), "a");
  EXPECT_EQ(str(duplicated.object.members[0].value.text), "c");

  Reading same = read(files.at("y_object_duplicated_key_and_value.json").content);  // {"a":"b","a":"b"}
  ASSERT_TRUE(same.accepted);
  ASSERT_EQ(same.object.size(), 1U);
  EXPECT_EQ(str(same.object.find("a", 1)->text), "b");

  Reading null_in_name = read(files.at("y_object_escaped_null_in_key.json").content);  // {"foo\u0000bar": 42}
  ASSERT_TRUE(null_in_name.accepted);
  // The length is passed explicitly because the name contains a zero byte: 3 + 1 + 3 = 7
  // characters, where a C string would end after "foo".
  ASSERT_NE(null_in_name.object.find("foo\0bar", 7), nullptr);
  // The number is compared as text, since the reader keeps its digits and does not convert them.
  EXPECT_EQ(str(null_in_name.object.find("foo\0bar", 7)->text), "42");
}

}  // namespace
