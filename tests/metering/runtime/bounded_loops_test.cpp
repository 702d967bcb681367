// Budget checks on loop back edges: a plugin built with BOUNDED_LOOPS stops a loop without
// calls within a bounded overshoot of its budget, whatever the budget, and charges exactly
// what the plain build charges; the plain build stops only at a return. The remaining budget at
// exhaustion is read by an exit handler of the child, which exit(87) runs.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "host/plugin.h"
#include "host/process/child_process.h"
#include "host/records.h"

namespace {

using kelp_host::Plugin;

// The documented bound: the check's threshold of 1024 plus one way round the loop.
constexpr int64_t kMaxOvershoot = 2048;

const Plugin* exiting = nullptr;

void print_remaining() { std::fprintf(stderr, "%lld", static_cast<long long>(exiting->globals().fuel_remaining)); }

struct Ending {
  int exit_status;
  int64_t overshoot;  // how far below zero the budget went
};

Ending exhaust(const char* path, int64_t budget, const std::string& hyperparameters) {
  kelp_host::process::ChildResult child = kelp_host::process::run_in_child([&](int) {
    static std::unique_ptr<Plugin> plugin = Plugin::load(path);
    exiting = plugin.get();
    std::atexit(print_remaining);
    kelp_host::HostChallenge challenge(kelp_host::Seed{}, 3, {{1, 2}, {-3}});
    kelp_callback_ops ops{};
    plugin->set_fuel(budget);
    kelp_host::take_error(plugin->call(challenge.record(), nullptr, ops, kelp_host::make_text(hyperparameters)));
    std::_Exit(0);  // returned: the budget held
  });
  EXPECT_TRUE(child.exited) << child.signal;
  return {child.exit_status, child.exit_status == 87 ? -std::stoll(child.err) : 0};
}

TEST(BoundedLoopsTest, AnEndlessLoopRunsOutOfFuelWithinTheBoundWhateverTheBudget) {
  for (const int64_t budget : {int64_t{1}, int64_t{100000}, int64_t{30000000}}) {
    const Ending ending = exhaust(KELP_BOUNDED_LOOP_PLUGIN_PATH, budget, R"({"iterations": 0})");
    EXPECT_EQ(ending.exit_status, 87) << budget;
    EXPECT_GT(ending.overshoot, 0) << budget;
    EXPECT_LE(ending.overshoot, kMaxOvershoot) << budget;
  }
}

// The fuel of one whole call, in this process.
int64_t call_fuel(const char* path, const std::string& hyperparameters) {
  const std::unique_ptr<Plugin> plugin = Plugin::load(path);
  kelp_host::HostChallenge challenge(kelp_host::Seed{}, 3, {{1, 2}, {-3}});
  kelp_callback_ops ops{};
  plugin->set_fuel(INT64_MAX);
  kelp_host::take_error(plugin->call(challenge.record(), nullptr, ops, kelp_host::make_text(hyperparameters)));
  return INT64_MAX - plugin->globals().fuel_remaining;
}

TEST(BoundedLoopsTest, WithoutThemABudgetBindsOnlyAtTheReturnAfterTheWholeLoop) {
  // A budget that a call of half the rounds exactly uses up (the same text but for one digit):
  // everything before the loop fits in it, and the plain build first finds it exhausted at the
  // return after the whole loop, overshot by the other half.
  constexpr uint64_t kIterations = 200000;
  const std::string text = R"({"iterations": )" + std::to_string(kIterations) + "}";
  const Ending plain =
      exhaust(KELP_LOOP_PLUGIN_PATH, call_fuel(KELP_LOOP_PLUGIN_PATH, R"({"iterations": 100000})"), text);
  EXPECT_EQ(plain.exit_status, 87);
  EXPECT_GE(plain.overshoot, static_cast<int64_t>(kIterations / 2)) << "stopped before the loop's end";
  const Ending bounded = exhaust(KELP_BOUNDED_LOOP_PLUGIN_PATH,
                                 call_fuel(KELP_BOUNDED_LOOP_PLUGIN_PATH, R"({"iterations": 100000})"), text);
  EXPECT_EQ(bounded.exit_status, 87);
  EXPECT_LE(bounded.overshoot, kMaxOvershoot);
}

TEST(BoundedLoopsTest, BothBuildsChargeTheSameFuelAndSignature) {
  const std::unique_ptr<Plugin> plain = Plugin::load(KELP_LOOP_PLUGIN_PATH);
  const std::unique_ptr<Plugin> bounded = Plugin::load(KELP_BOUNDED_LOOP_PLUGIN_PATH);
  kelp_host::HostChallenge challenge(kelp_host::Seed{}, 3, {{1, 2}, {-3}});
  kelp_callback_ops ops{};
  for (const Plugin* plugin : {plain.get(), bounded.get()}) {
    plugin->set_fuel(INT64_MAX);
    plugin->set_signature(1);
    kelp_host::take_error(
        plugin->call(challenge.record(), nullptr, ops, kelp_host::make_text(R"({"iterations": 5000})")));
  }
  EXPECT_EQ(plain->globals().fuel_remaining, bounded->globals().fuel_remaining);
  EXPECT_EQ(plain->globals().runtime_signature, bounded->globals().runtime_signature);
  EXPECT_LT(plain->globals().fuel_remaining, INT64_MAX - 5000);
}

}  // namespace
