// A fuel budget that runs out while several threads are calling: the process must end with
// status 87 from whichever thread finds the budget exhausted, having printed nothing but the
// exhaustion line. exit() may run only once in a process, so a second thread that finds the
// budget exhausted must not call it again. The test host's allocator is the journaling one,
// whose state outlives exit(), since the other threads go on calling until the process ends.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/plugin.h"
#include "host/process/child_process.h"
#include "host/records.h"

namespace {

constexpr uint64_t kThreads = 8;

kelp_error* ignore_report(void* /*data*/, const kelp_solution* /*solution*/) { return nullptr; }

TEST(ConcurrentExhaustionTest, ABudgetThatRunsOutMidCallEndsTheProcessWithOneLine) {
  for (int round = 0; round < 10; ++round) {
    kelp_host::process::ChildResult child = kelp_host::process::run_in_child([](int) {
      std::unique_ptr<kelp_host::Plugin> plugin = kelp_host::Plugin::load(KELP_PLUGIN_PATH);
      plugin->set_fuel(200000);
      std::vector<std::thread> threads;
      for (uint64_t t = 0; t < kThreads; ++t) {
        threads.emplace_back([&plugin, t] {
          kelp_host::Seed seed{static_cast<uint8_t>(t)};
          kelp_host::HostChallenge challenge(seed, 8 + t, {{1, -2}, {3}, {-4, 5}});
          kelp_callback_ops ops{};
          ops.invoke = &ignore_report;
          for (;;) kelp_host::take_error(plugin->call(challenge.record(), nullptr, ops, kelp_host::absent_text()));
        });
      }
      for (std::thread& thread : threads) thread.join();
    });
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_TRUE(child.exited) << "signal " << child.signal << "\n" << child.err;
    ASSERT_EQ(child.exit_status, 87) << child.err;
    // Exactly one line: "\nRuntime signature: N\n".
    const std::string prefix = "\nRuntime signature: ";
    ASSERT_EQ(child.out.rfind(prefix, 0), 0U) << child.out;
    std::string digits = child.out.substr(prefix.size());
    ASSERT_FALSE(digits.empty());
    EXPECT_EQ(digits.back(), '\n') << child.out;
    digits.pop_back();
    EXPECT_FALSE(digits.empty());
    EXPECT_EQ(digits.find_first_not_of("0123456789"), std::string::npos) << child.out;
    EXPECT_EQ(child.err, "");
  }
}

}  // namespace
