// The plugin's boundary, through the real shared object: hyperparameter acceptance, the failure
// guard, the first report, the callback discipline, memory ownership and `help`.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "host/callbacks.h"
#include "host/host_allocator.h"
#include "host/plugin.h"
#include "host/process/child_process.h"
#include "host/records.h"

namespace {

using kelp_host::HostChallenge;
using kelp_host::RecordingCallback;

constexpr const char* kPanic = "Panic occurred calling solve_challenge";

const kelp_host::Plugin& plugin() {
  static std::unique_ptr<kelp_host::Plugin> loaded = kelp_host::Plugin::load(KELP_PLUGIN_PATH);
  return *loaded;
}

// One call under the strict host allocator. Returns the error message ("" for success) and
// checks that no block of the call is left live and no release or resize was mismatched.
struct CallResult {
  std::string error;
  std::vector<std::vector<uint8_t>> solutions;
  int64_t current_memory_change;
};

// Strict from the start, so that the texts the tests hand over are tracked too.
const bool kStrict = (kelp_host::set_strict(true), true);

CallResult call(const HostChallenge& challenge, const kelp_text& text, std::set<uint64_t> failing_reports = {}) {
  RecordingCallback callback;
  callback.fail_reports(std::move(failing_reports));
  plugin().set_fuel(INT64_MAX);  // these calls are about the boundary, not the budget
  int64_t before = plugin().globals().current_memory;
  kelp_error* error = plugin().call(challenge.record(), callback.data(), callback.ops(), text);
  int64_t change = plugin().globals().current_memory - before;
  std::string message = error != nullptr ? kelp_host::take_error(error) : "";
  EXPECT_EQ(kelp_host::live_blocks().size(), 0U) << "a block of the call is still live";
  EXPECT_TRUE(kelp_host::take_violations().empty());
  return {message, callback.solutions(), change};
}

const kelp_host::Seed kSeed{};

// No clauses: the search reports at once, so a call is two reports and success.
HostChallenge trivial(uint64_t variable_count = 4) { return HostChallenge(kSeed, variable_count, {}); }

TEST(EntryPointTest, AbsentHyperparametersRunTheSolverWithoutReadingTheRecord) {
  HostChallenge challenge = trivial();
  kelp_text absent{KELP_TEXT_ABSENT, reinterpret_cast<uint8_t*>(0xdead), 12345};  // other words never read
  CallResult result = call(challenge, absent);
  EXPECT_EQ(result.error, "");
  ASSERT_EQ(result.solutions.size(), 2U);
  EXPECT_EQ(result.solutions[0], std::vector<uint8_t>(4, 0));
  EXPECT_EQ(result.current_memory_change, 0);
}

TEST(EntryPointTest, HyperparameterTextsAcceptedAndRejected) {
  struct Case {
    const char* text;
    bool accepted;
  };
  const Case cases[] = {
      {"{}", true},
      {"{\"a\": [1, {\"b\": null}], \"c\": \"x\"}", true},
      {"{\"noise\": 0.57} \n\t\r \n", true},
      {" \t\r\n{\"a\":1}", true},
      {"{\"a\": 1, \"a\": 2}", true},
      {"", false},
      {"   \n\t ", false},
      {"[]", false},
      {"null", false},
      {"42", false},
      {"\"text\"", false},
      {"{} x", false},
      {"{}\f", false},
      {"{\"a\":1,}", false},
      {"{", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    HostChallenge challenge = trivial();
    std::string text = c.text;
    CallResult result = call(challenge, kelp_host::make_text(text));
    // The text is released on every path, whatever its fate: the current count falls by its capacity.
    if (c.accepted) {
      EXPECT_EQ(result.error, "");
      EXPECT_EQ(result.solutions.size(), 2U);
      EXPECT_EQ(result.current_memory_change, -static_cast<int64_t>(text.size()));
    } else {
      EXPECT_EQ(result.error, kPanic);
      EXPECT_TRUE(result.solutions.empty()) << "the solver must not run";
      // Less the text, plus the error object that passed to the host (record + message).
      EXPECT_EQ(result.current_memory_change, -static_cast<int64_t>(text.size()) + 24 + 38);
    }
  }
}

TEST(EntryPointTest, ATextOfCapacityZeroIsMalformedAndNothingIsReleasedForIt) {
  HostChallenge challenge = trivial();
  CallResult result = call(challenge, kelp_text{0, nullptr, 0});
  EXPECT_EQ(result.error, kPanic);
  EXPECT_TRUE(result.solutions.empty());
  EXPECT_EQ(result.current_memory_change, 24 + 38);
}

TEST(EntryPointTest, MalformedTextReportNamesTheEntryPointLocationAndTheReadersError) {
  auto child = kelp_host::process::run_in_child([](int) {
    HostChallenge challenge = trivial();
    RecordingCallback callback;
    plugin().set_fuel(INT64_MAX);
    kelp_error* error = plugin().call(challenge.record(), callback.data(), callback.ops(), kelp_host::make_text("[1]"));
    std::printf("%s|%zu", kelp_host::take_error(error).c_str(), callback.solutions().size());
  });
  ASSERT_TRUE(child.exited);
  EXPECT_EQ(child.out, std::string(kPanic) + "|0");
  EXPECT_NE(child.err.find("kelp-binary/src/entry_point.cpp:25:102"), std::string::npos) << child.err;
  EXPECT_NE(child.err.find("map"), std::string::npos) << "the reader's error says a map was expected: " << child.err;
}

TEST(EntryPointTest, FirstReportIsAllFalseWithVariableCountValues) {
  for (uint64_t n : {0, 1, 9}) {
    HostChallenge challenge = trivial(n);
    CallResult result = call(challenge, kelp_host::absent_text());
    ASSERT_EQ(result.solutions.size(), 2U);
    EXPECT_EQ(result.solutions[0], std::vector<uint8_t>(n, 0));
    EXPECT_EQ(result.solutions[1].size(), n);
  }
}

TEST(EntryPointTest, AMalformedChallengeIsReportedFirstThenFailsInTheGuard) {
  for (int32_t bad : {0, 4, -4, INT32_MIN}) {
    SCOPED_TRACE(bad);
    HostChallenge challenge(kSeed, 3, {{1, -2}, {bad, 3}});
    CallResult result = call(challenge, kelp_host::absent_text());
    EXPECT_EQ(result.error, kPanic);
    ASSERT_EQ(result.solutions.size(), 1U);
    EXPECT_EQ(result.solutions[0], std::vector<uint8_t>(3, 0));
  }
}

TEST(EntryPointTest, AVariableCountTooLargeForMemoryFailsBeforeTheFirstReport) {
  for (uint64_t n : {uint64_t{1} << 63, UINT64_MAX}) {
    HostChallenge challenge = trivial(n);
    CallResult result = call(challenge, kelp_host::absent_text());
    EXPECT_EQ(result.error, kPanic);
    EXPECT_TRUE(result.solutions.empty());
  }
}

TEST(EntryPointTest, CallbackErrorsAreReleasedAndIgnored) {
  for (const std::set<uint64_t>& failing : {std::set<uint64_t>{1}, std::set<uint64_t>{2}, std::set<uint64_t>{1, 2}}) {
    HostChallenge challenge = trivial();
    CallResult result = call(challenge, kelp_host::absent_text(), failing);
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(result.solutions.size(), 2U);
    // Each error object (24-byte record + 29-byte message) was the host's, released by the plugin.
    EXPECT_EQ(result.current_memory_change, -53 * static_cast<int64_t>(failing.size()));
  }
}

TEST(EntryPointTest, HelpPrintsItsLineAndNothingElse) {
  auto child = kelp_host::process::run_in_child([](int) { plugin().help(); });
  ASSERT_TRUE(child.exited);
  EXPECT_EQ(child.exit_status, 0);
  EXPECT_EQ(child.out, "No help information available.\n");
  EXPECT_EQ(child.err, "");
}

}  // namespace
