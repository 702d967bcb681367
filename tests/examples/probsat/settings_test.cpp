// The hyperparameter map: what each name accepts, and the error that names a bad one.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "examples/probsat/settings.h"
#include "support/error.h"

namespace {

using probsat::Settings;

// The map of `text` read into settings; the error's message, or "" on success.
std::string read(const std::string& text, Settings& settings) {
  // The JSON text goes through the real reader first, so the settings are tested on the same map
  // type that the plugin is handed.
  kelp::Hyperparameters map;
  kelp_support::Vec<char> reading_error;
  // Every text in these tests has to be valid JSON, even those with bad values such as 1e400. A
  // refusal therefore comes from read_settings below and not from the reader.
  EXPECT_TRUE(kelp::json::read_object(reinterpret_cast<const uint8_t*>(text.data()), text.size(), map, reading_error));
  kelp::ErrorHandle error = probsat::read_settings(&map, settings);
  if (error == nullptr) return "";
  // The message is copied out with its explicit length before the error is released, because its
  // bytes belong to the error.
  std::string message(error->message.data(), error->message.size());
  kelp_support::release_error(error);
  return message;
}

TEST(ProbsatSettingsTest, EveryNameReadsItsFormAndAbsentOnesKeepTheirDefaults) {
  Settings settings;
  // 18446744073709551615 is 2^64 - 1, which a double cannot hold: it would round to 2^64. The
  // exact comparison below fails if whole numbers are read through floating point.
  ASSERT_EQ(read(R"({"cb": 2.5, "eps": 0.75, "max_flips": 18446744073709551615, "restart_interval": 1000})", settings),
            "");
  EXPECT_DOUBLE_EQ(settings.cb, 2.5);
  EXPECT_DOUBLE_EQ(settings.eps, 0.75);
  EXPECT_EQ(settings.max_flips, UINT64_MAX);
  EXPECT_EQ(settings.restart_interval, 1000U);

  // These are the spellings a JSON number may take: whole, fraction, either case of exponent with
  // or without a sign, trailing zeros, and more digits than a double keeps. For example, 12.5E+1
  // is 12.5 times 10, so 125.
  for (const auto& [text, value] : std::vector<std::pair<std::string, double>>{{"3", 3},
                                                                               {"0.05", 0.05},
                                                                               {"1e-1", 0.1},
                                                                               {"12.5E+1", 125},
                                                                               {"0.900", 0.9},
                                                                               {"2.060000000000000000000001", 2.06}}) {
    Settings one;
    ASSERT_EQ(read("{\"cb\": " + text + "}", one), "") << text;
    EXPECT_DOUBLE_EQ(one.cb, value) << text;
    // Only cb is in the map, so another field must still hold its default.
    EXPECT_EQ(one.max_flips, Settings{}.max_flips);
  }

  // A null map and an empty one both succeed, so passing no hyperparameters is not an error.
  Settings none;
  EXPECT_EQ(probsat::read_settings(nullptr, none), nullptr);
  EXPECT_EQ(read("{}", none), "");
}

TEST(ProbsatSettingsTest, AnUnknownNameOrAValueOutOfItsFormIsAnErrorNamingTheName) {
  // Each text is paired with the whole message expected. In the second case the reader turns the
  // escape into a real zero byte inside the name: a comparison that stopped there would take it
  // for "cb", and the message must show the byte as \x00.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"cb": 2, "noise": 0.5})",
       R"(hyperparameter "noise" is unknown (probsat takes cb, eps, max_flips, restart_interval))"},
      {R"({"cb\u0000x": 1})",
       R"(hyperparameter "cb\x00x" is unknown (probsat takes cb, eps, max_flips, restart_interval))"},
      {R"({"cb": 0})", R"(hyperparameter "cb" must be a number above 0)"},
      {R"({"cb": -1})", R"(hyperparameter "cb" must be a number above 0)"},
      {R"({"eps": "0.9"})", R"(hyperparameter "eps" must be a number above 0)"},
      {R"({"eps": 1e400})", R"(hyperparameter "eps" must be a number above 0)"},
      {R"({"max_flips": 1.5})", R"(hyperparameter "max_flips" must be a whole number from 0 to 18446744073709551615)"},
      {R"({"max_flips": 18446744073709551616})",
       R"(hyperparameter "max_flips" must be a whole number from 0 to 18446744073709551615)"},
      {R"({"restart_interval": -1})",
       R"(hyperparameter "restart_interval" must be a whole number from 0 to 18446744073709551615)"},
      {R"({"restart_interval": null})",
       R"(hyperparameter "restart_interval" must be a whole number from 0 to 18446744073709551615)"},
  };
  for (const auto& [text, message] : cases) {
    Settings settings;
    EXPECT_EQ(read(text, settings), message) << text;
    EXPECT_EQ(settings.max_flips, Settings{}.max_flips) << "a failed read changes nothing";
    // In the first case "cb": 2 is valid by itself, yet cb must still be 0 because "noise" fails
    // the read as a whole.
    EXPECT_EQ(settings.cb, 0);
  }
}

TEST(ProbsatSettingsTest, TheBreakFunctionFollowsTheLongestClause) {
  struct Case {
    uint32_t max_length;
    probsat::BreakFunction function;
    double cb;
  };
  // The lengths sit on both sides of each change: 3 is the last polynomial one, 4 the first
  // exponential one, and 7 and 40 share the same cb.
  for (const Case& test :
       {Case{1, probsat::BreakFunction::polynomial, 2.06}, Case{3, probsat::BreakFunction::polynomial, 2.06},
        Case{4, probsat::BreakFunction::exponential, 3.0}, Case{5, probsat::BreakFunction::exponential, 3.7},
        Case{6, probsat::BreakFunction::exponential, 5.1}, Case{7, probsat::BreakFunction::exponential, 5.4},
        Case{40, probsat::BreakFunction::exponential, 5.4}}) {
    // Default settings leave cb at 0, which lets the clause length decide it.
    const probsat::BreakModel model = probsat::break_model(Settings{}, test.max_length);
    EXPECT_EQ(model.function, test.function) << test.max_length;
    EXPECT_EQ(model.cb, test.cb) << test.max_length;
    EXPECT_EQ(model.eps, 0.9);
  }
  // Values that are set win over those derived from the length: 5 alone would give a cb of 3.7.
  Settings chosen;
  chosen.cb = 4.5;
  chosen.eps = 0.5;
  const probsat::BreakModel model = probsat::break_model(chosen, 5);
  EXPECT_EQ(model.cb, 4.5);
  EXPECT_EQ(model.eps, 0.5);
}

TEST(ProbsatSettingsTest, WeightsFallWithTheBreakCountAndNeverReachZero) {
  // The polynomial f relative to f(0) at scale 2^60 (clauses of 3), and the exponential f whose
  // tail would underflow: every weight of a real break count stays at least 1, the padding's is 0.
  const auto poly = probsat::BreakWeights::build(probsat::BreakFunction::polynomial, 2.06, 0.9, 30, 3);
  // Break counts 0 to 30 take 31 entries, and one closing zero entry makes 32.
  ASSERT_EQ(poly.weight.size(), 32U);
  EXPECT_EQ(poly.weight[0], uint64_t{1} << 60);
  // The polynomial is (eps + b)^-cb, so the ratio for b = 1 is (0.9 / 1.9)^2.06, about 0.21. The
  // ratio is compared because the stored weights are scaled integers.
  EXPECT_NEAR(static_cast<double>(poly.weight[1]) / static_cast<double>(poly.weight[0]), std::pow(0.9 / 1.9, 2.06),
              1e-12);
  // With cb 5.4 the scaled value 2^59 / 5.4^b drops below 1 from b = 25 on, so a table up to 100
  // exercises the floor of 1. Even seven weights of 2^59 add up to less than 2^62.
  const auto exp = probsat::BreakWeights::build(probsat::BreakFunction::exponential, 5.4, 0.9, 100, 7);
  EXPECT_EQ(exp.weight[0], uint64_t{1} << 59);
  EXPECT_NEAR(static_cast<double>(exp.weight[2]) / static_cast<double>(exp.weight[0]), 1 / (5.4 * 5.4), 1e-12);
  for (const auto* weights : {&poly, &exp}) {
    // The bound stops before the last entry, which is the zero checked after the loop. Equal
    // neighbours are allowed, since entries held at the floor of 1 tie.
    for (uint64_t b = 1; b + 1 < weights->weight.size(); ++b) {
      EXPECT_LE(weights->weight[b], weights->weight[b - 1]);
      EXPECT_GE(weights->weight[b], 1U);
    }
    EXPECT_EQ(weights->weight[weights->weight.size() - 1], 0U);
  }
}

}  // namespace
