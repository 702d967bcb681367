// `kelp generate`: the exact instance of a seed and a track in both formats, and the
// generator's own refusals.
#include <gtest/gtest.h>

#include "cli_harness.h"

namespace kelp_cli_test {
namespace {

// Bytes 0 to 31 in ascending order, so a swapped or dropped byte shows in the expected seed array.
const std::string kCountingSeed = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";

TEST(GenerateTest, WritesTheReferenceInstanceAsChallengeJsonAndAsDimacs) {
  CliResult json =
      kelp({"generate", "--seed", kCountingSeed, "--track", "variable_count=5,clauses_per_thousand_variables=1000"});
  EXPECT_EQ(json.status, 0) << json.err;
  // 5 variables at 1000 clauses per thousand make 5 clauses. The whole output is compared, so a
  // change to the generator, the key order or the final newline fails here.
  EXPECT_EQ(json.out,
            "{\"seed\":[0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31],"
            "\"variable_count\":5,\"clauses\":[[3,1,-4],[-1,2,-4],[4,-2,2],[1,-4,-4],[-5,5,4]]}\n");
  // Keys in the other order, upper-case hex: the same instance.
  CliResult dimacs = kelp({"generate", "--seed", "000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F",
                           "--track", "clauses_per_thousand_variables=1000,variable_count=5", "--format", "dimacs"});
  EXPECT_EQ(dimacs.status, 0) << dimacs.err;
  // The comment line shows the seed in lower case although it was passed in upper case, and the
  // clauses must equal the JSON ones above, each closed by 0.
  EXPECT_EQ(dimacs.out, "c kelp instance: seed " + kCountingSeed +
                            ", track clauses_per_thousand_variables=1000,variable_count=5\n"
                            "p cnf 5 5\n3 1 -4 0\n-1 2 -4 0\n4 -2 2 0\n1 -4 -4 0\n-5 5 4 0\n");
  CliResult empty =
      kelp({"generate", "--seed", kZeroSeed, "--track", "variable_count=3,clauses_per_thousand_variables=333"});
  // 3 * 333 / 1000 is 0.999, which rounds down to no clauses; that is a valid instance, not an
  // error.
  EXPECT_NE(empty.out.find("\"variable_count\":3,\"clauses\":[]}"), std::string::npos) << empty.out;
}

TEST(GenerateTest, TracksTheGeneratorRefusesExitWithItsMessageOnOneLine) {
  // At 1 clause per thousand, 2147483647 variables would need only 2147483 clauses, so the
  // variable count is what gets refused.
  for (const std::string n : {"0", "2147483647", "4294967296"}) {
    CliResult result =
        kelp({"generate", "--seed", kZeroSeed, "--track", "variable_count=" + n + ",clauses_per_thousand_variables=1"});
    EXPECT_EQ(result.status, 2) << n;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(line_count(result.err), 1) << result.err;
    EXPECT_NE(result.err.find("cannot generate an instance"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("range"), std::string::npos) << "the generator's message: " << result.err;
  }
}

}  // namespace
}  // namespace kelp_cli_test
