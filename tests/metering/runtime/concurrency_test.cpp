// Concurrent calls: several host threads call entry_point at once, each on challenges of its
// own. The metering totals must equal those of the same calls made one after another (fuel
// adds up, signatures XOR-combine), every call must report what it reports alone, and the
// memory counters and the host's live blocks must come back to where they started.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/callbacks.h"
#include "host/host_allocator.h"
#include "host/plugin.h"
#include "host/records.h"

namespace {

using kelp_host::Clauses;
using kelp_host::HostChallenge;

constexpr uint64_t kThreads = 8;
constexpr uint64_t kCallsPerThread = 12;

// One call's inputs: a challenge that reports within a few steps, and how to call it.
struct Work {
  std::unique_ptr<HostChallenge> challenge;
  const char* text;           // null: no hyperparameters
  std::set<uint64_t> refuse;  // reports the callback answers with an error
};

// What one call did, as far as the host can see it when it runs alone.
struct Outcome {
  std::string error;
  std::vector<std::vector<uint8_t>> solutions;
  uint64_t fuel;
  uint64_t signature;
  int64_t current;
  uint64_t total;
  int64_t rise;  // how far the call took the count above where it started
};

// Sets the peak to the current count, so that the next peak is that of what follows alone.
void restart_peak(const kelp_host::Plugin& plugin) {
  kelp_host::Globals globals = plugin.globals();
  globals.peak_memory = globals.current_memory;
  plugin.set_globals(globals);
}

// Clauses on pairwise distinct variables (plus tautologies) are settled by flipping each
// flagged clause once, so every call ends with its second report after a few steps: its
// fuel and signature do not depend on the clock.
Work make_work(uint64_t i) {
  kelp_host::Seed seed{};
  for (uint64_t b = 0; b < 8; ++b) seed[b] = static_cast<uint8_t>((i * 37 + b * 11) ^ (i >> 3));
  uint64_t n = i % 7 == 0 ? 0 : 6 + i % 23;
  Clauses clauses;
  int32_t next = 1;
  for (uint64_t c = 0; c < i % 5 && next + 2 <= static_cast<int32_t>(n); ++c) {
    Clauses::value_type clause;
    for (uint64_t l = 0; l <= (i + c) % 3; ++l, ++next) clause.push_back(((i + c + l) % 2 == 0) ? next : -next);
    clauses.push_back(clause);
  }
  if (n >= 2 && i % 3 == 0) clauses.push_back({2, -1, -2});
  Work work{std::make_unique<HostChallenge>(seed, n, std::move(clauses)), nullptr, {}};
  if (i % 4 == 1) work.text = R"({"name": [1, 2, {"x": null}], "other": "v"})";
  if (i % 11 == 5) work.text = "[not an object]";
  if (i % 6 == 2) work.refuse = {1};
  return work;
}

Outcome call(const kelp_host::Plugin& plugin, const Work& work, bool measure) {
  kelp_host::RecordingCallback callback;
  callback.fail_reports(work.refuse);
  kelp_text text = work.text != nullptr ? kelp_host::make_text(work.text) : kelp_host::absent_text();
  kelp_host::Globals before = plugin.globals();
  kelp_error* error = plugin.call(work.challenge->record(), callback.data(), callback.ops(), text);
  kelp_host::Globals after = plugin.globals();
  Outcome outcome{kelp_host::take_error(error), callback.solutions(), 0, 0, 0, 0, 0};
  if (measure) {
    outcome.fuel = static_cast<uint64_t>(before.fuel_remaining - after.fuel_remaining);
    outcome.signature = before.runtime_signature ^ after.runtime_signature;
    outcome.current = after.current_memory - before.current_memory;
    outcome.total = after.total_memory - before.total_memory;
    outcome.rise = after.peak_memory - before.current_memory;
  }
  return outcome;
}

class ConcurrencyTest : public ::testing::TestWithParam<const char*> {};

TEST_P(ConcurrencyTest, ConcurrentCallsAddUpToTheSameCallsMadeOneAfterAnother) {
  kelp_host::set_strict(true);
  std::unique_ptr<kelp_host::Plugin> plugin = kelp_host::Plugin::load(GetParam());
  plugin->set_fuel(INT64_MAX / 2);

  std::vector<Work> work;
  for (uint64_t i = 0; i < kThreads * kCallsPerThread; ++i) work.push_back(make_work(i));

  // Alone, one after another; every call must end by its report, not by the clock.
  std::vector<Outcome> alone;
  uint64_t fuel = 0;
  uint64_t signature = 0;
  int64_t current = 0;
  uint64_t total = 0;
  int64_t rises = 0;
  int64_t highest_rise = 0;
  int64_t text_bytes = 0;  // releases of the host's text blocks, which lower the count
  for (const Work& w : work) {
    restart_peak(*plugin);
    alone.push_back(call(*plugin, w, true));
    const Outcome& o = alone.back();
    if (o.error.empty()) ASSERT_EQ(o.solutions.size(), 2U) << "a call that does not report at once";
    fuel += o.fuel;
    signature ^= o.signature;
    current += o.current;
    total += o.total;
    rises += o.rise;
    highest_rise = std::max(highest_rise, o.rise);
    if (w.text != nullptr) text_bytes += static_cast<int64_t>(std::strlen(w.text));
  }

  // The same calls at once: thread t makes calls t, t + kThreads, t + 2 kThreads, ...
  restart_peak(*plugin);
  kelp_host::Globals before = plugin->globals();
  std::vector<Outcome> together(work.size());
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (uint64_t t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      for (uint64_t i = t; i < work.size(); i += kThreads) together[i] = call(*plugin, work[i], false);
    });
  }
  for (std::thread& thread : threads) thread.join();
  kelp_host::Globals after = plugin->globals();

  for (uint64_t i = 0; i < work.size(); ++i) {
    SCOPED_TRACE("call " + std::to_string(i));
    EXPECT_EQ(together[i].error, alone[i].error);
    EXPECT_EQ(together[i].solutions, alone[i].solutions);
  }
  EXPECT_EQ(static_cast<uint64_t>(before.fuel_remaining - after.fuel_remaining), fuel);
  EXPECT_EQ(before.runtime_signature ^ after.runtime_signature, signature);
  EXPECT_EQ(after.current_memory - before.current_memory, current);
  EXPECT_EQ(after.total_memory - before.total_memory, total);
  // The peak of calls at once lies between the highest of one call alone (less what others
  // may have released of their texts by then) and all of them at their highest together.
  int64_t peak_rise = after.peak_memory - before.current_memory;
  EXPECT_LE(peak_rise, rises);
  EXPECT_GE(peak_rise, highest_rise - text_bytes);
  EXPECT_GT(highest_rise, text_bytes) << "the lower bound says nothing";
  EXPECT_TRUE(kelp_host::live_blocks().empty()) << "blocks of the calls are still live";
  EXPECT_TRUE(kelp_host::take_violations().empty());
  std::printf("%llu threads, %llu calls at once; %llu fuel\n", static_cast<unsigned long long>(kThreads),
              static_cast<unsigned long long>(work.size()), static_cast<unsigned long long>(fuel));
}

// The sums above hold only if a call's fuel and signature depend on the call alone, not on
// what the process did before it: here the memory peak left by a larger call.
TEST_P(ConcurrencyTest, ACallIsMeteredTheSameWhateverRanBeforeIt) {
  kelp_host::set_strict(true);
  std::unique_ptr<kelp_host::Plugin> plugin = kelp_host::Plugin::load(GetParam());
  plugin->set_fuel(INT64_MAX / 2);
  Work small = make_work(4);
  Work large{std::make_unique<HostChallenge>(kelp_host::Seed{}, 100000, Clauses{}), nullptr, {}};
  Outcome first = call(*plugin, small, true);
  call(*plugin, large, true);
  Outcome again = call(*plugin, small, true);
  EXPECT_EQ(again.fuel, first.fuel);
  EXPECT_EQ(again.signature, first.signature);
  EXPECT_EQ(again.solutions, first.solutions);
}

INSTANTIATE_TEST_SUITE_P(Plugins, ConcurrencyTest, ::testing::Values(KELP_PLUGIN_PATH, KELP_UNMETERED_PLUGIN_PATH),
                         [](const auto& info) { return std::string(info.index == 0 ? "Metered" : "Unmetered"); });

}  // namespace
