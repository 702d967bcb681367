// Two fuel profiles diffed: rows of either side, sorted by the delta's size, each table's
// deltas adding up to the totals' difference; paths on one side only; malformed sides refused.
#include "host/profile/profile_diff.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using nlohmann::json;

// Builds small fuel profiles as JSON, diffs them with diff_profiles and checks the rows, then the
// folded and table output written from the same diff. Each table's fuel adds up to the total given
// here, except where a malformed side is wanted. The second test passes such sides as B and
// expects an exception whose message says so.
json profile(uint64_t total, const json& functions, const json& blocks, const json& paths) {
  return {{"profile_fuel", total}, {"functions", functions}, {"blocks", blocks}, {"paths", paths}};
}

// The sum is signed, so gains and losses cancel: for the functions below, 75 - 40 - 5 = 30, which
// is 130 - 100.
int64_t delta_sum(const std::vector<kelp_host::profile::DiffRow>& rows) {
  int64_t sum = 0;
  for (const auto& row : rows) sum += row.delta();
  return sum;
}

TEST(ProfileDiffTest, RowsOfEitherSideAddUpToTheTotalsDifference) {
  // In each table one entry is on both sides, one only in A and one only in B, hence three rows
  // per table. The block with a null file and line becomes the row named "?".
  json a =
      profile(100, {{{"function", "main"}, {"self_fuel", 60}}, {{"function", "old"}, {"self_fuel", 40}}},
              {{{"file", "a.cpp"}, {"line", 3}, {"fuel", 60}}, {{"file", nullptr}, {"line", nullptr}, {"fuel", 40}}},
              {{{"stack", {"main"}}, {"fuel", 60}}, {{"stack", {"main", "old"}}, {"fuel", 40}}});
  json b = profile(130, {{{"function", "main"}, {"self_fuel", 55}}, {{"function", "new;er"}, {"self_fuel", 75}}},
                   {{{"file", "a.cpp"}, {"line", 3}, {"fuel", 55}}, {{"file", "b.cpp"}, {"line", 9}, {"fuel", 75}}},
                   {{{"stack", {"main"}}, {"fuel", 55}}, {{"stack", {"main", "new;er"}}, {"fuel", 75}}});
  auto diff = kelp_host::profile::diff_profiles(a, b);
  EXPECT_EQ(diff.total_delta(), 30);
  for (const auto* rows : {&diff.functions, &diff.lines, &diff.paths}) {
    EXPECT_EQ(delta_sum(*rows), diff.total_delta());
    ASSERT_EQ(rows->size(), 3U);
    // Sizes are compared without their sign, so the loss of 40 comes before the loss of 5.
    EXPECT_GE(std::llabs((*rows)[0].delta()), std::llabs((*rows)[1].delta()));
  }
  EXPECT_EQ(diff.functions[0].name, "new;er");
  EXPECT_FALSE(diff.functions[0].a);
  EXPECT_EQ(diff.functions[1].name, "old");
  EXPECT_FALSE(diff.functions[1].b);
  EXPECT_EQ(diff.lines[1].name, "?");

  std::ostringstream folded;
  kelp_host::profile::write_folded_diff(folded, diff);
  // A semicolon separates the frames of a stack, so the one inside "new;er" is written as "?";
  // otherwise that name would read as two frames. The two numbers are the fuel in A and in B.
  EXPECT_EQ(folded.str(), "main;new?er 0 75\nmain;old 40 0\nmain 60 55\n");
  std::ostringstream table;
  // With a limit of 1 only the largest row is printed, and the other two are summed: 40 + 60 = 100
  // in A, 0 + 55 = 55 in B, a delta of -45.
  kelp_host::profile::print_profile_diff(table, diff, 1);
  EXPECT_NE(table.str().find("(only in B)"), std::string::npos) << table.str();
  EXPECT_NE(table.str().find("           100             55            -45  2 more\n"), std::string::npos)
      << table.str();
}

TEST(ProfileDiffTest, MalformedSidesAreRefusedNamingTheSide) {
  json good = profile(5, {{{"function", "f"}, {"self_fuel", 5}}}, json::array(), json::array());
  // The side without "blocks" also has functions that add up to 0 rather than 5, yet the missing
  // key is what must be reported.
  const std::vector<std::pair<json, std::string>> cases = {
      {json::array(), "B: not a JSON object"},
      {profile(6, {{{"function", "f"}, {"self_fuel", 5}}}, json::array(), json::array()),
       "B: the functions' self fuel (5) does not add up to profile_fuel (6)"},
      {profile(5, {{{"function", 3}, {"self_fuel", 5}}}, json::array(), json::array()), "B: a function's name"},
      {json{{"profile_fuel", 5}, {"functions", json::array()}}, "B: no \"blocks\""},
      {profile(5, {{{"function", "f"}, {"self_fuel", -5}}}, json::array(), json::array()), "B: \"self_fuel\""},
  };
  for (const auto& [side, said] : cases) {
    try {
      kelp_host::profile::diff_profiles(good, side);
      ADD_FAILURE() << said;
    } catch (const std::invalid_argument& error) {
      EXPECT_NE(std::string(error.what()).find(said), std::string::npos) << error.what();
    }
  }
}

}  // namespace
