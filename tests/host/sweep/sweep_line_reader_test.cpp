// The fast reader of sweep lines reads every line as the general parser and read_sweep_run()
// read it, on the lines where the two parsers could part: signed and unsigned zeros, exponents,
// numbers beyond 64 bits, names given twice or escaped, and sweeps that change from line to line.
#include "host/sweep/sweep_line_reader.h"

#include <cmath>

#include <gtest/gtest.h>

namespace {

using kelp_host::sweep::SweepRun;

void expect_same(const std::optional<double>& read, const std::optional<double>& expected, const std::string& line) {
  ASSERT_EQ(read.has_value(), expected.has_value()) << line;
  if (read) {
    EXPECT_EQ(*read, *expected) << line;
    EXPECT_EQ(std::signbit(*read), std::signbit(*expected)) << line;
  }
}

TEST(SweepLineReaderTest, ReadsEveryLineAsTheGeneralParserDoes) {
  const std::string sweep =
      R"("sweep":{"plugin":"p.so","plugin_sha256":"0","track":"t","seeds":"0..4","runs":4,"fuel":"9",)"
      R"("hyperparameters_sha256":null,"timeout_seconds":2.5})";
  const std::vector<std::string> lines = {
      R"({"seed_index":3,"track":"t","outcome":"solved","seed":"03","variable_count":5,"clause_count":9,)"
      R"("fuel_consumed":120,"elapsed_seconds":9.3429e-05,"cpu_seconds":1e-05,)" +
          sweep + "}",
      R"({"seed_index":-0,"outcome":"solved","fuel_consumed":-0,"elapsed_seconds":-0.0})",
      R"({"seed_index":0,"instance_index":-0,"runtime_signature":18446744073709551615,"outcome":"x"})",
      R"({"seed_index":18446744073709551616,"outcome":"solved","fuel_budget":1e400})",
      R"({"seed_index":2.0,"outcome":"solved","wall_seconds":1E-0,"peak_memory_bytes":-0e0})",
      R"({"outcome":"unsolved","outcome":"solved","\u0073eed_index":7,"instance":"a\"b.cnf"})",
      R"({"seed_index":1,"outcome":"solved","sweep":{"plugin":"p.so","track":"t","seeds":"0..4","runs":-0}})",
      R"({"seed_index":1,"outcome":"solved","sweep":{"plugin":"p-0.so","track":"t","seeds":"0..4","runs":4}})",
      R"({"seed_index":1,"outcome":"solved","sweep":[1,2]})",
      R"({"seed_index":1,"outcome":7})",
      R"([{"outcome":"solved"}])",
      R"({"outcome":"solved",})",
  };
  // One reader serves all the lines, so anything it keeps from one line's sweep is put to the test
  // by the next: the sweep goes from absent to p.so, then to p-0.so, then to an array.
  kelp_host::sweep::SweepLineReader reader;
  for (const std::string& line : lines) {
    // A fresh run for each line, so that no field left from the line before can pass for one that
    // was read.
    SweepRun read;
    bool is_run = reader.read(line, read);
    std::optional<SweepRun> expected;
    // With exceptions turned off, malformed text such as the last line's trailing comma gives a
    // discarded value, and expected stays empty.
    auto parsed = nlohmann::ordered_json::parse(line, nullptr, false);
    if (!parsed.is_discarded()) {
      // A line that parses but is refused with invalid_argument also leaves expected empty; an
      // exception of another type would fail the test.
      try {
        expected = kelp_host::sweep::read_sweep_run(parsed);
      } catch (const std::invalid_argument&) {
      }
    }
    // This has to be an ASSERT: the comparisons below dereference expected, which holds a value
    // only when both readers accept the line.
    ASSERT_EQ(is_run, expected.has_value()) << line;
    if (!is_run) continue;
    EXPECT_EQ(read.outcome, expected->outcome) << line;
    EXPECT_EQ(read.seed_index, expected->seed_index) << line;
    EXPECT_EQ(read.instance_index, expected->instance_index) << line;
    EXPECT_EQ(read.runtime_signature, expected->runtime_signature) << line;
    EXPECT_EQ(read.identity, expected->identity) << line;
    EXPECT_EQ(read.label, expected->label) << line;
    EXPECT_EQ(read.track, expected->track) << line;
    EXPECT_EQ(read.sweep, expected->sweep) << line;
    expect_same(read.fuel_consumed, expected->fuel_consumed, line);
    expect_same(read.fuel_budget, expected->fuel_budget, line);
    expect_same(read.elapsed_seconds, expected->elapsed_seconds, line);
    expect_same(read.wall_seconds, expected->wall_seconds, line);
    expect_same(read.cpu_seconds, expected->cpu_seconds, line);
    expect_same(read.peak_memory_bytes, expected->peak_memory_bytes, line);
  }
}

}  // namespace
