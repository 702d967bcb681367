// Hostile challenges through the `kelp` runner: each is written in the Challenge text form,
// handed over with `kelp run --unchecked --json`, and must come back as one clean report with
// the outcome its contract gives; the runner itself never crashes. The counts that ask the
// host for gigabytes run under an address-space limit, so that they meet a refusal there
// instead of taking the machine's memory (not in sanitizer builds, whose shadow memory does
// not fit such a limit).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "host/process/child_process.h"
#include "tests/fixtures/sanitized_build.h"

namespace {

constexpr const char* kPanic = "Panic occurred calling solve_challenge";

using kelp_tests::kSanitized;

struct Case {
  const char* name;
  std::string variable_count;  // as written in the text, so that 2^64 - 1 stays exact
  std::string clauses;
  std::string outcome;
  uint64_t reports;
  bool needs_memory_limit = false;
};

struct RunnerResult {
  int exit_status;
  nlohmann::json report;
  std::string err;
};

RunnerResult run_kelp(const std::filesystem::path& challenge, bool limit_memory) {
  kelp_host::process::ChildResult child = kelp_host::process::run_in_child([&](int) {
    // 1.5 GiB of address space: enough for the runner, not for a 2 GiB block.
    std::string command = std::string(limit_memory ? "ulimit -v 1572864; " : "") + "exec '" + KELP_CLI_PATH +
                          "' run '" + KELP_PLUGIN_PATH + "' --challenge '" + challenge.string() +
                          "' --unchecked --json";
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  });
  EXPECT_TRUE(child.exited) << "the runner died of signal " << child.signal << "\n" << child.err;
  RunnerResult result{child.exit_status, nlohmann::json::parse(child.out, nullptr, false), child.err};
  return result;
}

TEST(RunnerHostileTest, EveryHostileChallengeComesBackAsOneCleanReport) {
  const std::vector<Case> cases = {
      {"no variables, no clauses", "0", "[]", "solved", 2},
      {"one variable, no clauses", "1", "[]", "solved", 2},
      {"2^31 variables", "2147483648", "[]", "crashed", 0, true},
      {"2^63 - 1 variables", "9223372036854775807", "[]", "crashed", 0, true},
      {"2^63 variables", "9223372036854775808", "[]", "error", 0},
      {"2^64 - 1 variables", "18446744073709551615", "[[1]]", "error", 0},
      {"an empty clause", "3", "[[]]", "error", 1},
      {"empty clauses among others", "3", "[[1, 2], [], [-3], []]", "error", 1},
      {"literal 0", "3", "[[1, 0]]", "error", 1},
      {"literal 2^31 - 1", "3", "[[2147483647]]", "error", 1},
      {"literal -(2^31 - 1)", "3", "[[-2147483647, 2]]", "error", 1},
      {"literal -2^31", "3", "[[-2147483648]]", "error", 1},
      {"literal beyond the count", "3", "[[1], [-4]]", "error", 1},
      {"any literal with no variables", "0", "[[1]]", "error", 1},
  };
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("kelp-hostile-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::string seed = "[0";
  for (int i = 1; i < 32; ++i) seed += "," + std::to_string(i);
  seed += "]";
  uint64_t tried = 0;
  for (const Case& c : cases) {
    if (c.needs_memory_limit && kSanitized) continue;
    SCOPED_TRACE(c.name);
    std::filesystem::path file = dir / "challenge.json";
    std::ofstream(file) << R"({"seed":)" << seed << R"(,"variable_count":)" << c.variable_count << R"(,"clauses":)"
                        << c.clauses << "}";
    RunnerResult result = run_kelp(file, c.needs_memory_limit);
    ASSERT_FALSE(result.report.is_discarded()) << "not one JSON report: " << result.err;
    EXPECT_EQ(result.exit_status, c.outcome == "solved" ? 0 : 1) << result.err;
    EXPECT_EQ(result.report["outcome"], c.outcome) << result.report.dump();
    EXPECT_EQ(result.report["solutions_reported"], c.reports) << result.report.dump();
    if (c.outcome == "error") EXPECT_EQ(result.report["error"], kPanic);
    if (c.outcome == "crashed") {
      // The worker's allocation-failure handler ended it; the runner says so.
      EXPECT_EQ(result.report["exit_status"], 86) << result.report.dump();
      EXPECT_NE(result.report["error"].get<std::string>().find("allocation failed"), std::string::npos);
    }
    ++tried;
  }
  std::filesystem::remove_all(dir);
  std::printf("hostile challenges through the runner: %llu\n", static_cast<unsigned long long>(tried));
}

}  // namespace
