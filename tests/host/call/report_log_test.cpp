// The reports a runner keeps of a call: every one counted, only the first, the last and the
// first and last valid ones kept, whatever the order of valid and invalid ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/call/call_record.h"

namespace {

TEST(ReportLogTest, KeepsTheFirstTheLastAndTheFirstAndLastValidOnes) {
  struct Case {
    std::string validity;  // one letter per report: v valid, x not
    std::vector<uint64_t> kept;
  };
  const Case cases[] = {
      {"", {}},          {"x", {1}},           {"xv", {1, 2}}, {"xxxxx", {1, 5}}, {"xvxxvxvxx", {1, 2, 7, 9}},
      {"vvvvv", {1, 5}}, {"xxvxx", {1, 3, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.validity);
    kelp_host::call::ReportLog log;
    for (size_t i = 0; i < c.validity.size(); ++i) log.add({static_cast<uint8_t>(i)}, c.validity[i] == 'v');
    std::vector<uint64_t> kept;
    for (const auto& [number, report] : log.kept) {
      kept.push_back(number);
      EXPECT_EQ(report.assignment, std::vector<uint8_t>{static_cast<uint8_t>(number - 1)});
      EXPECT_EQ(report.valid, c.validity[number - 1] == 'v');
    }
    EXPECT_EQ(kept, c.kept);
    EXPECT_EQ(log.count, c.validity.size());
    EXPECT_EQ(log.valid, static_cast<uint64_t>(std::count(c.validity.begin(), c.validity.end(), 'v')));
  }
}

}  // namespace
