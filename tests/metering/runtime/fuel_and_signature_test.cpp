// Fuel and runtime signature through the real plugin: reproducible totals, the exact budget
// boundary, the exhaustion line, threads, and the unmetered twin. Calls that may end the
// process run in forked children.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "host/callbacks.h"
#include "host/plugin.h"
#include "host/process/child_process.h"
#include "host/process/fd_io.h"
#include "host/records.h"

namespace {

using kelp_host::Globals;
using kelp_host::HostChallenge;
using kelp_host::Plugin;
using kelp_host::process::ChildResult;
using Solutions = std::vector<std::vector<uint8_t>>;

const Plugin& metered() {
  static std::unique_ptr<Plugin> loaded = Plugin::load(KELP_PLUGIN_PATH);
  return *loaded;
}

const Plugin& unmetered() {
  static std::unique_ptr<Plugin> loaded = Plugin::load(KELP_UNMETERED_PLUGIN_PATH);
  return *loaded;
}

constexpr int64_t kAmpleBudget = INT64_MAX / 2;

// Satisfiable 3-SAT: each clause agrees with a hidden assignment in at least one literal. At
// fewer than half a clause per variable the search ends with a second report within
// milliseconds, far from its limits (so the clock never decides the path).
std::unique_ptr<HostChallenge> planted(uint64_t variable_count, uint64_t clause_count, uint8_t seed_byte) {
  std::mt19937_64 random(seed_byte);
  std::vector<bool> hidden(variable_count);
  for (uint64_t v = 0; v < variable_count; ++v) hidden[v] = random() % 2 != 0;
  kelp_host::Clauses clauses(clause_count);
  std::uniform_int_distribution<int32_t> variable(1, static_cast<int32_t>(variable_count));
  for (auto& clause : clauses) {
    while (true) {
      clause.clear();
      bool agrees = false;
      for (int k = 0; k < 3; ++k) {
        int32_t v = variable(random);
        bool positive = random() % 2 != 0;
        agrees = agrees || positive == hidden[v - 1];
        clause.push_back(positive ? v : -v);
      }
      if (agrees) break;
    }
  }
  kelp_host::Seed seed{};
  seed.fill(seed_byte);
  return std::make_unique<HostChallenge>(seed, variable_count, std::move(clauses));
}

Solutions solve(const Plugin& plugin, const HostChallenge& challenge) {
  kelp_host::RecordingCallback callback;
  kelp_error* error = plugin.call(challenge.record(), callback.data(), callback.ops(), kelp_host::absent_text());
  EXPECT_EQ(error, nullptr) << kelp_host::take_error(error);
  return callback.solutions();
}

Globals read_globals(const ChildResult& child) {
  Globals globals{};
  EXPECT_EQ(child.result.size(), sizeof globals) << "stderr: " << child.err;
  if (child.result.size() == sizeof globals) std::memcpy(&globals, child.result.data(), sizeof globals);
  return globals;
}

// In a fresh process: sets the budget, makes one call, sends back the globals after it.
ChildResult call_in_fresh_process(const HostChallenge& challenge, int64_t budget) {
  return kelp_host::process::run_in_child([&](int result_fd) {
    metered().set_fuel(budget);
    solve(metered(), challenge);
    Globals globals = metered().globals();
    kelp_host::process::write_all(result_fd, &globals, sizeof globals);
  });
}

// The globals as they stand when the process exits (the plugin's exhaustion calls exit()).
int exit_result_fd = -1;
void send_globals_at_exit() {
  Globals globals = metered().globals();
  kelp_host::process::write_all(exit_result_fd, &globals, sizeof globals);
}

ChildResult call_until_exit(const HostChallenge& challenge, int64_t budget) {
  return kelp_host::process::run_in_child([&](int result_fd) {
    metered().set_fuel(budget);
    exit_result_fd = result_fd;
    std::atexit(send_globals_at_exit);
    solve(metered(), challenge);
    std::_Exit(0);  // not through exit(): only an exhaustion sends the globals
  });
}

std::string exhaustion_line(uint64_t signature) { return "\nRuntime signature: " + std::to_string(signature) + "\n"; }

TEST(FuelAndSignatureTest, FreshProcessesMakingTheSameCallPublishTheSameTotals) {
  auto challenge = planted(300, 135, 1);
  Globals first = read_globals(call_in_fresh_process(*challenge, kAmpleBudget));
  Globals second = read_globals(call_in_fresh_process(*challenge, kAmpleBudget));
  Globals loaded = metered().globals();
  EXPECT_LT(first.fuel_remaining, kAmpleBudget);
  EXPECT_NE(first.runtime_signature, loaded.runtime_signature);
  EXPECT_EQ(first.fuel_remaining, second.fuel_remaining);
  EXPECT_EQ(first.runtime_signature, second.runtime_signature);
}

TEST(FuelAndSignatureTest, RepeatingACallChargesTheSameAndCancelsItsSignature) {
  auto challenge = planted(300, 135, 2);
  metered().set_fuel(kAmpleBudget);
  Globals before = metered().globals();
  solve(metered(), *challenge);
  Globals once = metered().globals();
  solve(metered(), *challenge);
  Globals twice = metered().globals();
  EXPECT_GT(before.fuel_remaining - once.fuel_remaining, 0);
  EXPECT_EQ(before.fuel_remaining - once.fuel_remaining, once.fuel_remaining - twice.fuel_remaining);
  EXPECT_NE(once.runtime_signature, before.runtime_signature);
  // Every block ran an even number of times over the two calls.
  EXPECT_EQ(twice.runtime_signature, before.runtime_signature);
}

TEST(FuelAndSignatureTest, TheExactBudgetCompletesAndOneUnitLessEndsTheProcess) {
  auto challenge = planted(200, 90, 3);
  Globals measured = read_globals(call_in_fresh_process(*challenge, kAmpleBudget));
  const int64_t fuel = kAmpleBudget - measured.fuel_remaining;
  ASSERT_GT(fuel, 0);

  ChildResult exact = call_in_fresh_process(*challenge, fuel);
  ASSERT_TRUE(exact.exited) << "signal " << exact.signal;
  EXPECT_EQ(exact.exit_status, 0);
  Globals at_zero = read_globals(exact);
  EXPECT_EQ(at_zero.fuel_remaining, 0);  // exactly 0 is not exhausted
  EXPECT_EQ(at_zero.runtime_signature, measured.runtime_signature);
  EXPECT_EQ(exact.out, "");

  ChildResult short_by_one = call_until_exit(*challenge, fuel - 1);
  ASSERT_TRUE(short_by_one.exited) << "signal " << short_by_one.signal;
  EXPECT_EQ(short_by_one.exit_status, 87);
  Globals at_exit = read_globals(short_by_one);
  EXPECT_EQ(at_exit.fuel_remaining, -1);
  // The line shows the published signature: the committing thread's pending part is not in it.
  EXPECT_TRUE(short_by_one.out.ends_with(exhaustion_line(at_exit.runtime_signature))) << short_by_one.out;
  EXPECT_NE(at_exit.runtime_signature, measured.runtime_signature);
}

TEST(FuelAndSignatureTest, ANegativeBudgetEndsTheProcessAtTheFirstCommit) {
  auto challenge = planted(50, 22, 4);
  const uint64_t loaded_signature = metered().globals().runtime_signature;
  ChildResult child = call_until_exit(*challenge, -1);
  ASSERT_TRUE(child.exited) << "signal " << child.signal;
  EXPECT_EQ(child.exit_status, 87);
  EXPECT_EQ(child.out, exhaustion_line(loaded_signature));
  Globals at_exit = read_globals(child);
  EXPECT_LT(at_exit.fuel_remaining, -1);
  EXPECT_EQ(at_exit.runtime_signature, loaded_signature);  // the fuel is published first
}

TEST(FuelAndSignatureTest, TwoThreadsPublishWhatTheSameCallsPublishInTurn) {
  auto left = planted(300, 135, 5);
  auto right = planted(250, 112, 6);
  const uint64_t start = 0x1234567890ABCDEFULL;
  constexpr int kCalls = 15;  // odd: the signature does not cancel
  auto calls = [](const HostChallenge& challenge) {
    for (int i = 0; i < kCalls; ++i) solve(metered(), challenge);
  };

  metered().set_fuel(kAmpleBudget);
  metered().set_signature(start);
  calls(*left);
  calls(*right);
  Globals in_turn = metered().globals();

  metered().set_fuel(kAmpleBudget);
  metered().set_signature(start);
  std::thread left_thread([&] { calls(*left); });
  std::thread right_thread([&] { calls(*right); });
  left_thread.join();
  right_thread.join();
  Globals together = metered().globals();

  EXPECT_EQ(together.fuel_remaining, in_turn.fuel_remaining);
  EXPECT_EQ(together.runtime_signature, in_turn.runtime_signature);
  EXPECT_NE(together.runtime_signature, start);
}

TEST(FuelAndSignatureTest, MeteredAndUnmeteredReportTheSameSolutions) {
  metered().set_fuel(kAmpleBudget);
  const Globals unmetered_before = unmetered().globals();
  for (uint8_t seed = 10; seed < 14; ++seed) {
    const uint64_t variable_count = 100 + 50 * seed;
    auto challenge = planted(variable_count, variable_count * 45 / 100, seed);
    Solutions reference = solve(unmetered(), *challenge);
    ASSERT_EQ(reference.size(), 2U);
    EXPECT_EQ(solve(metered(), *challenge), reference) << "seed " << int{seed};
  }
  // The unmetered twin never commits.
  EXPECT_EQ(unmetered().globals().fuel_remaining, unmetered_before.fuel_remaining);
  EXPECT_EQ(unmetered().globals().runtime_signature, unmetered_before.runtime_signature);
}

}  // namespace
