// Hostile challenges through the plugin: extreme variable counts, empty clause lists, empty
// clauses and literals that no variable has. Each call runs in a forked child whose host
// refuses any single allocation above 1 GiB, as a host with bounded memory does. Every case
// must end as its contract says: success with its reports, the error value after the reports
// made so far, or the host's allocation-failure handler; never a crash, a stray block or a
// mismatched release.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/plugin.h"
#include "host/process/child_process.h"
#include "host/process/fd_io.h"
#include "host/records.h"
#include "tests/fixtures/journal_allocator.h"

namespace {

using kelp_host::Clauses;

constexpr uint64_t kAllocationCap = uint64_t{1} << 30;
constexpr const char* kPanic = "Panic occurred calling solve_challenge";

int g_result_fd = -1;

void write_text(const std::string& text) { kelp_host::process::write_all(g_result_fd, text.data(), text.size()); }

[[noreturn]] void report_failure(uint64_t size, uint64_t align) {
  write_text("allocation failure " + std::to_string(size) + " " + std::to_string(align));
  _exit(0);
}

struct Reports {
  std::string lengths;  // the length of every report; "!" after a first report that is not all false
  uint64_t count = 0;
};

kelp_error* note_report(void* data, const kelp_solution* solution) {
  auto* reports = static_cast<Reports*>(data);
  bool all_false = true;
  for (uint64_t i = 0; i < solution->length; ++i) all_false = all_false && solution->assignment[i] == 0;
  reports->lengths += std::to_string(solution->length) + (reports->count++ == 0 && !all_false ? "! " : " ");
  return nullptr;
}

// The child's account of one call: "error '<message>' reports <lengths> live <n> mismatched <n>",
// or "allocation failure <size> <alignment>".
std::string run_case(const char* path, uint64_t variable_count, const Clauses& clauses, bool null_clause_list) {
  kelp_host::process::ChildResult child = kelp_host::process::run_in_child([&](int fd) {
    g_result_fd = fd;
    std::unique_ptr<kelp_host::Plugin> plugin = kelp_host::Plugin::load(path);
    plugin->set_fuel(INT64_MAX / 4);
    kelp_hardening::refuse_above(kAllocationCap);
    kelp_hardening::set_failure_handler(&report_failure);
    kelp_host::HostChallenge challenge(kelp_host::Seed{7, 1, 2}, variable_count, clauses);
    if (null_clause_list) challenge.record().clauses = nullptr;
    Reports reports;
    kelp_callback_ops ops{};
    ops.invoke = &note_report;
    kelp_error* error = plugin->call(challenge.record(), &reports, ops, kelp_host::absent_text());
    std::string message = kelp_host::take_error(error);
    write_text("error '" + message + "' reports " + reports.lengths + "live " +
               std::to_string(kelp_hardening::live_block_count()) + " mismatched " +
               std::to_string(kelp_hardening::mismatch_count()));
  });
  if (!child.exited) return "signal " + std::to_string(child.signal) + ": " + child.err;
  if (child.exit_status != 0) return "exit status " + std::to_string(child.exit_status) + ": " + child.err;
  EXPECT_EQ(child.out, "") << "the plugin printed on standard output";
  return child.result;
}

std::string success(const std::string& reports) { return "error '' reports " + reports + "live 0 mismatched 0"; }
std::string panic(const std::string& reports) {
  return "error '" + std::string(kPanic) + "' reports " + reports + "live 0 mismatched 0";
}

struct Case {
  const char* name;
  uint64_t variable_count;
  Clauses clauses;
  std::string expected;
  bool null_clause_list = false;
};

class HostileChallengeTest : public ::testing::TestWithParam<const char*> {};

TEST_P(HostileChallengeTest, EveryHostileChallengeEndsAsItsContractSays) {
  constexpr uint64_t k2to31 = uint64_t{1} << 31;
  constexpr uint64_t k2to63 = uint64_t{1} << 63;
  const std::vector<Case> cases = {
      {"no variables, no clauses", 0, {}, success("0 0 ")},
      {"no variables, no clause list at all", 0, {}, success("0 0 "), true},
      {"one variable, no clauses", 1, {}, success("1 1 ")},
      {"three variables, no clause list at all", 3, {}, success("3 3 "), true},
      // Too large for this host: the first report's array is refused.
      {"2^31 variables", k2to31, {}, "allocation failure 2147483648 1"},
      {"2^63 - 1 variables", k2to63 - 1, {}, "allocation failure 9223372036854775807 1"},
      // Too large for any array: refused by the plugin before it asks the host.
      {"2^63 variables", k2to63, {}, panic("")},
      {"2^64 - 1 variables", UINT64_MAX, {}, panic("")},
      {"2^63 variables with clauses", k2to63, {{1, -2}}, panic("")},
      // An empty clause stays flagged for ever: the first random walk on it is an internal failure.
      {"an empty clause", 3, {{}}, panic("3 ")},
      {"an empty clause among others", 3, {{1, 2}, {}, {-3}}, panic("3 ")},
      {"no variables and an empty clause", 0, {{}}, panic("0 ")},
      {"literal 0", 3, {{1, 0}}, panic("3 ")},
      {"literal 0 alone", 3, {{0}}, panic("3 ")},
      {"literal 2^31 - 1", 3, {{2, INT32_MAX}}, panic("3 ")},
      {"literal -(2^31 - 1)", 3, {{-INT32_MAX, 1}}, panic("3 ")},
      {"literal -2^31", 3, {{INT32_MIN}}, panic("3 ")},
      {"literal one beyond the count", 3, {{1}, {4}}, panic("3 ")},
      {"negative literal one beyond the count", 3, {{-4, 2}}, panic("3 ")},
      {"any literal with no variables", 0, {{1}}, panic("0 ")},
      {"-2^31 with no variables", 0, {{INT32_MIN}}, panic("0 ")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run_case(GetParam(), c.variable_count, c.clauses, c.null_clause_list), c.expected);
  }
  std::printf("hostile challenges tried: %zu\n", cases.size());
}

INSTANTIATE_TEST_SUITE_P(Plugins, HostileChallengeTest, ::testing::Values(KELP_PLUGIN_PATH, KELP_UNMETERED_PLUGIN_PATH),
                         [](const auto& info) { return std::string(info.index == 0 ? "Metered" : "Unmetered"); });

}  // namespace
