// `kelp profile` through the real binary: the profile's total is `kelp run`'s fuel_consumed,
// the table adds up to it, the folded lines are what flame-graph tools read, an exhausted
// budget still gives a profile, and bad input gets one line and its exit status.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/host/cli/cli_harness.h"

namespace {

using kelp_cli_test::json_of;
using kelp_cli_test::kelp;

const std::string kSeed = "0200000000000000000000000000000000000000000000000000000000000000";
const std::string kTrack = "variable_count=5000,clauses_per_thousand_variables=420";

std::vector<std::string> profile_args(std::vector<std::string> extra) {
  std::vector<std::string> args = {"profile", KELP_PROFILE_PLUGIN_PATH, "--seed", kSeed, "--track", kTrack};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(ProfileCliTest, TotalIsRunsFuelConsumedAndTheTableAddsUpToIt) {
  auto run = kelp({"run", KELP_PLUGIN_PATH, "--seed", kSeed, "--track", kTrack, "--json"});
  auto consumed = json_of(run)["fuel_consumed"].get<uint64_t>();
  auto json = kelp(profile_args({"--json"}));
  ASSERT_EQ(json.status, 0) << json.err;
  auto profile = json_of(json);
  EXPECT_EQ(profile["fuel_consumed"].get<uint64_t>(), consumed);
  EXPECT_EQ(profile["profile_fuel"].get<uint64_t>(), consumed);
  EXPECT_EQ(profile["block_fuel"].get<uint64_t>(), consumed);

  auto text = kelp(profile_args({"--top", "4"}));
  ASSERT_EQ(text.status, 0) << text.err;
  const std::string share = "the profile accounts for " + std::to_string(consumed) + " (100.00 %)";
  EXPECT_NE(text.out.find(share), std::string::npos) << text.out;
  // The function rows, the row of the rest and the total: the rows add up to the total.
  std::regex row(R"(^ *([0-9]+) +[0-9.]+ .*)");
  uint64_t rows = 0;
  uint64_t sum = 0;
  bool in_table = false;
  for (const std::string& line : lines_of(text.out)) {
    if (line.find("self fuel") != std::string::npos) {
      in_table = true;
      continue;
    }
    if (!in_table) continue;
    if (line.empty()) break;
    std::smatch match;
    ASSERT_TRUE(std::regex_match(line, match, row)) << line;
    if (line.find("functions that ran") != std::string::npos) {
      EXPECT_EQ(std::stoull(match[1]), consumed);
      EXPECT_EQ(sum, consumed);
    } else {
      sum += std::stoull(match[1]);
      ++rows;
    }
  }
  EXPECT_EQ(rows, 5U);  // four functions and the rest
  EXPECT_NE(text.out.find("more functions"), std::string::npos);
  EXPECT_NE(text.out.find("hottest blocks"), std::string::npos);
  // Which lines are hottest depends on what the build inlined; that they have lines does not.
  EXPECT_TRUE(std::regex_search(text.out, std::regex(R"(  (support|random|kelp-algorithms)/\S+\.(h|cpp):[0-9]+  )")))
      << "no source lines";
}

// Folded stacks as flame-graph tools read them: frames separated by ';', a space, a count.
TEST(ProfileCliTest, FoldedLinesAreFlameGraphInput) {
  std::string folded = kelp_cli_test::scratch_file("brindle.folded");
  auto result = kelp(profile_args({"--json", "--folded", folded}));
  ASSERT_EQ(result.status, 0) << result.err;
  auto total = json_of(result)["profile_fuel"].get<uint64_t>();
  std::regex line_form(R"(^([^; ][^;]*)(;[^;]+)* ([1-9][0-9]*)$)");
  uint64_t sum = 0;
  std::vector<std::string> lines = lines_of(kelp_cli_test::read_file(folded));
  ASSERT_GT(lines.size(), 5U);
  for (const std::string& line : lines) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(line, match, line_form)) << line;
    EXPECT_EQ(line.rfind("entry_point;", 0), 0U) << line;
    sum += std::stoull(match[3]);
  }
  EXPECT_TRUE(std::is_sorted(lines.begin(), lines.end()));
  EXPECT_EQ(sum, total);
}

TEST(ProfileCliTest, ExhaustedBudgetStillGivesAProfile) {
  auto result = kelp(profile_args({"--fuel", "1000000", "--json"}));
  ASSERT_EQ(result.status, 0) << result.err;
  auto profile = json_of(result);
  EXPECT_EQ(profile["outcome"], "out_of_fuel");
  EXPECT_GT(profile["fuel_consumed"].get<int64_t>(), 1000000);
  EXPECT_EQ(profile["profile_fuel"], profile["fuel_consumed"]);
}

// A profiling build is for authors: a host's admission check turns it away.
TEST(ProfileCliTest, AuditRejectsTheProfilingBuild) {
  auto result = kelp({"audit", KELP_PROFILE_PLUGIN_PATH});
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.out.find("exports __kelp_profile_read, which is not part of the plugin ABI"), std::string::npos)
      << result.out;
}

TEST(ProfileCliTest, BadInputIsOneLine) {
  struct Bad {
    const char* what;
    std::vector<std::string> args;
    int status;
    const char* message;
  };
  const std::string unwritable = kelp_cli_test::scratch_file("missing") + "/folded.txt";
  const Bad bad[] = {
      {"the metered build",
       {"profile", KELP_PLUGIN_PATH, "--seed", kSeed, "--track", kTrack},
       2,
       "is not a profiling build"},
      {"no plugin file",
       {"profile", "/nonexistent/libx-profile.so", "--seed", kSeed, "--track", kTrack},
       2,
       "cannot load plugin"},
      {"unwritable folded file", profile_args({"--folded", unwritable}), 2, "folded.txt"},
      {"a crash before any profile",
       {"profile", KELP_MISBEHAVING_PLUGIN_PATH, "--seed", kelp_cli_test::mode_seed(1), "--track", kTrack},
       1,
       "the call ended without a profile"},
      {"no rows", profile_args({"--top", "0"}), 2, "--top"},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.what);
    auto result = kelp(b.args);
    EXPECT_EQ(result.status, b.status) << result.err;
    EXPECT_EQ(kelp_cli_test::line_count(result.err), 1) << result.err;
    EXPECT_NE(result.err.find(b.message), std::string::npos) << result.err;
    EXPECT_TRUE(result.out.empty()) << result.out;
  }
}

}  // namespace
